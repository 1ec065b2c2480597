// A Qt application for the administration window tests, and a step run on a
// window once the event loop of a modal opener shows it.
#pragma once

#include <QApplication>
#include <QWidget>
#include <functional>

namespace kv::admin::testing {

// The one QApplication of the test program (offscreen under CTest); never
// destroyed, so no window outlives it at exit.
QApplication& app();

// Runs `step` on the first visible top-level window that `match` accepts,
// polling every 10 ms; fails the test and ends the event loop after 5 s.
void whenShownWidget(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& step);

// A key with Alt (a button's access key) pressed where the focus is in
// `window` (else on the window), through the shortcut pass a real key press
// takes; the click's animation is let run.
void pressAccessKey(QWidget* window, Qt::Key key);

template <class W>
void whenShown(const std::function<void(W&)>& step) {
  whenShownWidget([](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
                  [step](QWidget* w) { step(*qobject_cast<W*>(w)); });
}

}  // namespace kv::admin::testing
