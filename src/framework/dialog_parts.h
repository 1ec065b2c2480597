// Small pieces that the query and pick windows of several subsystems share.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QGridLayout;
class QWidget;

namespace kv::framework {

class fgetkey;
class combo;
class stextbox;

// A caption (a label named `labelName` when given) with its box and an
// optional text after it, as one cell of a form's grid; the box is moved
// into the cell.
QWidget* captioned(QWidget* parent, const QString& caption, QWidget* box, const QString& after = {},
                   const QString& labelName = {});

// The OK and quit picture buttons `Okbtn` and `Quitbtn` side by side at
// (row, col) and (row, col + 1) of `grid`.  ✔ is the window's default
// button: Enter where no box takes it (a list) presses it; Escape presses ✘
// (stdforms).
void okQuitButtons(QWidget* w, QGridLayout* grid, int row, int col, const std::function<void()>& onOk,
                   const std::function<void()>& onQuit);

// Enter in the entry box `box` of a window with ✔ (`Okbtn`): the focus goes
// to the next entry box of the window that takes it (buttons are passed
// over); from the last box, or when leaving the box has left no box to go
// to, ✔ is pressed.  False when the window has no ✔ (nothing done).
bool enterMovesOn(QWidget* box);

// A code box `name` without its caption (the window's label names it) whose
// lookup window `form` lists `select` in the order `order`, hands back `key`
// and opens at row 5 and column `col`.
fgetkey* lookupField(QWidget* parent, const QString& name, const char* form, const char* select, const char* order,
                     const char* key, int col);

// The browse windows' row under their grid: the sort list "排序欄位"
// `Combo1` (its entries as shown text and value; a typed text is taken as it
// stands, never added as an entry) and the quick-find box `Stextbox1`
// captioned `quickCaption`, in columns 0 to 3 of `row`.
struct SortFindRow {
  combo* sort;
  stextbox* quick;
};
SortFindRow sortFindRow(QWidget* w, QGridLayout* grid, int row, const QString& quickCaption,
                        const std::vector<std::pair<QString, std::string>>& entries);

}  // namespace kv::framework
