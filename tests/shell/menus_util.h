// Fake forms for the menus' tests: a form registry whose every menu form is
// a plain window that records how it was opened.
#pragma once

#include <QDialog>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

#include "shell/form_registry.h"

namespace kv::shell::testing {

// A QApplication on the offscreen platform, made once per test program
// before any other Qt application object.
void ensureWidgetApp();

// A left click as the user makes it (without linking the Qt test library):
// press and release at `local` of `w`, or of its child under that point
// when there is one, then the posted events.
void clickAt(QWidget* w, QPoint local);
void click(QWidget* w);  // in the middle
// Processes events until `done` gives true or `ms` have passed.
bool waitFor(const std::function<bool()>& done, int ms = 2000);

// "sysname|tradeno|cmdname|" of each row of the activity log in `folder`,
// texts as UTF-8 and trimmed; empty when there is no log.
std::vector<std::string> logRows(const std::string& folder);

// One opening of a fake form.
struct Opening {
  std::string form;
  std::vector<std::string> args;
  bool operator==(const Opening&) const = default;
};

// Registers a fake form for `names` (every form of the menu table when
// empty): each opening appends to `log` and makes a modeless QDialog with
// the form's name as object name.
void addFakeForms(FormRegistry& forms, std::vector<Opening>& log,
                  const std::vector<std::string>& names = {});

}  // namespace kv::shell::testing
