// The calendar button beside the date `datadate` of a data form's row (the
// goods MORE window, the knowledge-base form).
#pragma once

#include <functional>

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
