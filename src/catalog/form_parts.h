// Pieces the data forms of this subsystem share: a caption beside its
// control, and the calendar button beside the date `datadate` of the form's
// row (the goods MORE window, the knowledge-base form).
#pragma once

#include <QString>
#include <functional>

#include "framework/dialog_parts.h"

class QDialog;
class QWidget;

namespace kv {
class Cursor;
}

namespace kv::framework {
class scmdbtn;
class stdforms;
}  // namespace kv::framework

namespace kv::catalog {

// A caption beside its box, as one cell of a form's grid.
using framework::captioned;

// The button `Calebtn`: a calendar picture (three dots where the desktop has
// none) with the tooltip "萬年曆".
framework::scmdbtn* calendarButton(QWidget* parent);

// The calendar window "萬年曆" over the row's date: nothing unless the form
// takes input and `row` stands on a row; it opens on the row's date (today's
// month when the row has none) and every day picked in it becomes the row's
// date at once; the form is refreshed afterwards.  `run` runs the window
// modally (unset: exec); tests pick in it.
void pickRowDate(framework::stdforms& form, kv::Cursor& row, const std::function<void(QDialog*)>& run);

}  // namespace kv::catalog
