// The rules of the goods master form `goods` without widgets: the input
// masks of its quantity and price boxes, the cost rule, the source label of
// new items, the copy from another item and the positioning after a search.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/date.h"
#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::catalog {

// The goods table of the inventory database and its goods-number tag.
inline constexpr const char* kGoodsAlias = "goods";
inline constexpr const char* kGoodsOrder = "goodn";

// What `dts` of an item entered through this system holds (UTF-8; at most
// 12 bytes as stored, in Big5), shown in the form's 來源 box.
inline constexpr std::string_view kGoodsSourceLabel = "客服系統";
inline constexpr std::string_view kCopyNeedsNumber = "S請先輸入貨品代號";

// The masks of the form's number boxes: quantities 13 wide with the quantity
// decimals (settings position 241), prices 14 wide with the unit-price
// decimals (position 242).  Loading also sets the run's shared decimal
// settings and masks, as every data form does when it loads.
struct GoodsMasks {
  std::string quantity;  // "安全庫存", "目前庫存"
  std::string price;     // "標準售價", "平均成本", "標準成本"
};
GoodsMasks loadGoodsMasks(shell::RuntimeContext& ctx);
// The conversion-factor boxes' fixed mask.
inline constexpr std::string_view kFactorMask = "99999.9999";

// The mask of a number box that has no mask of its own: the field's width
// and decimals as the table defines them ("9999.999" for 8.3), so that a box
// never takes more than its field holds.  Empty when `goods` has no such
// numeric field.
std::string fieldMask(const kv::Cursor& goods, std::string_view field);

// The fields that a copy from another item takes, in this order.
const std::vector<std::string>& copiedGoodsFields();

// The fifteen user fields C1 to C15 of a goods item (`udcname1` ...
// `udcname15`, 20 bytes each).  C1 to C5 take their 8-byte captions from
// settings string 2 at 180 + 8(n - 1) and are shown when string 2 holds "1"
// at 219 + n; C6 to C15 take theirs from string 3 at 1 + 8(n - 6) and are
// shown when string 3 holds "1" at 75 + n.  An all-blank caption leaves the
// field's own label "自定(Cn)".
struct GoodsUserField {
  int n;              // 1 to 15
  std::string field;  // "udcname<n>"
  std::string label;  // UTF-8: the configured caption without trailing blanks, or "自定(Cn)"
  bool shown;
};
inline constexpr int kGoodsUserFields = 15;
std::vector<GoodsUserField> goodsUserFields(const shell::RuntimeContext& ctx);

// Opens the form's tables in `ws`: `goods` (optimistic row buffering, goods
// number order) selected, `sup` in supplier order and `kind`.  Only the
// goods table is required.
kv::Status openGoodsTables(kv::Workspace& ws);

// The categories of `kind` in stored order (stored bytes, trimmed).
std::vector<std::string> goodsCategories(kv::Workspace& ws);

// Copy: "S請先輸入貨品代號" (returned, nothing done) when the current row's
// goods number is blank; otherwise `pick()` names the source item (blank or
// empty: nothing is copied) and the stored row of that number gives its
// copied fields to the current buffered row.  A source that is not stored
// copies nothing.  Returns the message to show, empty when none.
std::string copyFromItem(kv::Workspace& ws, kv::Cursor& goods, const std::function<std::string()>& pick);

// The date `datadate` of the buffered row (a goods item's creation date, a
// knowledge-base case's date): entering the goods box while adding or
// editing, or the case's calendar button, puts `today` into it when it is
// empty (true when it did); the calendar's pick replaces it.
bool fillCreationDate(kv::Cursor& goods, const kv::Date& today);
kv::Status setCreationDate(kv::Cursor& goods, const kv::Date& picked);
// The stored creation date; an empty date when the row has none.
kv::Date creationDate(kv::Cursor& goods);

// The source label into `dts` of a row being added.
kv::Status stampSource(kv::Cursor& goods);

// Positions `goods` on the first row, in goods-number order, whose number is
// `goodno` as a whole (trailing blanks aside); the first item when none is.
kv::Status positionOnItem(kv::Cursor& goods, const std::string& goodno);

}  // namespace kv::catalog
