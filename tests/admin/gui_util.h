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

template <class W>
void whenShown(const std::function<void(W&)>& step) {
  whenShownWidget([](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
                  [step](QWidget* w) { step(*qobject_cast<W*>(w)); });
}

}  // namespace kv::admin::testing
