// Small pieces that the query and pick windows of several subsystems share.
#pragma once

#include <QString>

#include <functional>

class QGridLayout;
class QWidget;

namespace kv::framework {

class fgetkey;

// The OK and quit picture buttons `Okbtn` and `Quitbtn` side by side at
// (row, col) and (row, col + 1) of `grid`.
void okQuitButtons(QWidget* w, QGridLayout* grid, int row, int col, const std::function<void()>& onOk,
                   const std::function<void()>& onQuit);

// A code box `name` without its caption (the window's label names it) whose
// lookup window `form` lists `select` in the order `order`, hands back `key`
// and opens at row 5 and column `col`.
fgetkey* lookupField(QWidget* parent, const QString& name, const char* form, const char* select, const char* order,
                     const char* key, int col);

}  // namespace kv::framework
