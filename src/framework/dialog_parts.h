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
// (row, col) and (row, col + 1) of `grid`.
void okQuitButtons(QWidget* w, QGridLayout* grid, int row, int col, const std::function<void()>& onOk,
                   const std::function<void()>& onQuit);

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
