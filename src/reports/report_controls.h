// Criteria controls the customer report forms build alike: the two-column
// list boxes with the name echoed beside them, the one-column text lists, a
// range picker over the customer numbers, and reading a chosen code back.
#pragma once

#include <QString>
#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "shell/runtime_context.h"
#include "engine/status.h"
#include "engine/workspace.h"

class QGridLayout;
class QWidget;

namespace kv::framework {
class combo;
class getkey;
class pchoice_w;
class pchoice_x;
}  // namespace kv::framework

namespace kv::reports {

// A two-column list criterion in row `row` of `grid`: the caption, the box
// `comboName` (a blank entry, then "code  name" for every row of `list` in
// its order, bound to the code) and, when `echoName` is given, a disabled
// box beside it that shows the chosen entry's name.
kv::framework::combo* addCodeList(QWidget* form, QGridLayout* grid, int row, const char* caption,
                                  const char* comboName, const char* echoName, kv::Cursor* list,
                                  const char* codeField, const char* nameField);
// A one-column list of the texts of `field` of `list` (a blank entry first).
kv::framework::combo* addTextList(QWidget* form, QGridLayout* grid, int row, const char* caption,
                                  const char* comboName, kv::Cursor* list, const char* field);
// The stored code (or text) of the chosen entry; empty for the blank one.
std::string chosenCode(const kv::framework::combo* box);

// The customer-number range: captions "客戶代號 從", "至", the lookup
// seekqzctm over qzctm by ctmno, the smallest and the greatest number.
void useCustomerRange(kv::framework::pchoice_w* range);
// Beside a customer range, in row `row`, columns 3 and 4 of `grid`: two
// buttons "....." (tooltip "查詢客戶資料") that open the customer query window
// over `customers` of `ws`; a customer number it leaves in cCtmno goes into
// the from box (the first button) or the to box (the second), the table
// selected before is selected again and the focus goes to that box.
void addCustomerQueryButtons(QWidget* form, QGridLayout* grid, int row, kv::framework::pchoice_w* range,
                             kv::shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor* customers);
// Beside an address box, at (`row`, `col`) of `grid`: the button "..."
// `Scmdbtn1` (tooltip "按此鈕將出現地址輸入法") that opens the address composer
// over the address tree `addr` of the inventory database (opened in `ws`
// when it is not open) and appends the composed text to the trimmed text of
// the box, with the cursor at its end.
void addAddressComposerButton(QWidget* form, QGridLayout* grid, int row, int col, kv::framework::getkey* box,
                              kv::shell::RuntimeContext& ctx, kv::Workspace& ws);
// The other code ranges: the lookup `form` over `alias` by `key` (index
// `order`), the smallest and the greatest code.
void useCodeRange(kv::framework::pchoice_w* range, const char* caption, const char* form, const char* alias,
                  const char* order, const char* key);

// A whole number typed into a free box (0 when it reads as none).
int typedNumber(const QString& text);
// The number of a box of a pchoice_x that was given a number.
int rangeNumber(const kv::framework::pchoice_x* range, int box);
// The date of a box of a pchoice_x (typed in the program's date order when
// the box held text); an empty date when none.
kv::Date rangeDate(kv::shell::RuntimeContext& ctx, const kv::framework::pchoice_x* range, int box);

}  // namespace kv::reports
