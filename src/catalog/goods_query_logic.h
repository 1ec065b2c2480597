// The rules of the goods query window `goodsfmt`, of its pick list
// `lookgood` and of the goods browse `lookgoodbrs`, apart from the windows.
//
// The query finds goods items of the stored `goods` rows (committed rows;
// rows marked deleted are never seen) by a set of criteria, each typed value
// bound as a value and never made part of the text of an expression:
//   - supplier, factory number, barcode and category: whole-value equality
//     (a bound predicate of the engine), the value padded or cut to the
//     width the window reads it with;
//   - name and 規格: the field, without its trailing blanks,
//     contains the trimmed text, in which "%" stands for any run of
//     characters and "_" for any one character (a two-byte character is one
//     character); quotes are ordinary characters; letter case counts;
//   - user fields C1 to C15: the field and the text as typed agree over the
//     length of the shorter, so a field that begins with the text matches and
//     a text longer than the field matches when its first 20 bytes are the
//     field.
// Values are stored Big5 bytes throughout.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/browse_list.h"
#include "catalog/stored_rows.h"
#include "catalog/goods_logic.h"
#include "engine/predicate.h"
#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Table;
class Workspace;
}  // namespace kv

namespace kv::catalog {

// The widths the query window reads its boxes with.
inline constexpr int kQueryGoodnoWidth = 20;
inline constexpr int kQuerySupnoWidth = 10;
inline constexpr int kQuerySgoodnoWidth = 30;  // the box holds 25, compared padded to the field's 30
inline constexpr int kQuerySgoodnoBox = 25;
inline constexpr int kQueryBarcodeWidth = 25;
inline constexpr int kQueryTextBox = 40;       // 貨品名稱 and 規格 boxes

// What the pick list hands back when it is quit, and the result of a query
// that found nothing (the goods-number box as it started).
inline constexpr std::string_view kGoodsPickQuit = "          ";              // 10 blanks
inline constexpr std::string_view kGoodsNoneFound = "                    ";   // 20 blanks
// What the goods form holds in cGoodno before the query opens; the value a
// quit of the query window leaves.
inline constexpr std::string_view kGoodsQueryStart = "               ";       // 15 blanks

inline constexpr std::string_view kMsgNoCriteria = "S 未輸入任何條件";
inline constexpr std::string_view kMsgGoodsNotFound = "W查無此資料";

// The boxes of the query window as typed (stored bytes).
struct GoodsCriteria {
  std::string goodno, goodname, spec, supno, sgoodno, gbarcode, kindno;
  std::array<std::string, kGoodsUserFields> udcname;  // C1 ... C15
};

// True when `value` matches `pattern` as a whole: "%" any run of characters
// (also none), "_" exactly one character; every other character stands for
// itself, byte for byte.
bool matchesPattern(std::string_view value, std::string_view pattern);

// The conditions of the criteria that are not blank (after trimming), joined
// by "and", resolved against the fields of the goods table.  A default-made
// set holds none.
class GoodsConditions {
 public:
  // The goods number takes no part (a non-blank number is the result).
  static kv::Result<GoodsConditions> build(const GoodsCriteria& c, const kv::Table& goods);
  // True when no criterion was given.
  bool empty() const { return count_ == 0; }
  int count() const { return count_; }
  kv::Result<bool> matches(kv::Table& goods, const std::string& record) const;

 private:
  struct Pattern {
    int field;
    std::string pattern;  // "%text%"
  };
  struct Prefix {
    int field;
    std::string text;
  };
  kv::Predicate::Bound equal_;
  bool hasEqual_ = false;  // a default-made set has no bound predicate and matches every row
  std::vector<Pattern> patterns_;
  std::vector<Prefix> prefixes_;
  int count_ = 0;
};

// The stored rows of `goods` that meet `c`, as record numbers in goods-number
// order (equal numbers in record order).  Empty conditions give every row.
kv::Result<std::vector<uint32_t>> matchingGoods(kv::Table& goods, const GoodsConditions& c);

// Writes the stored rows `rows` of `goods`, every field in table order, as a
// new table at `path`, left closed.  With `sup` the supplier's name `supname`
// follows, taken from the `sup` row whose `supno` equals the item's
// (trailing blanks aside); blank when the item has no supplier or none
// matches.
kv::Status writeGoodsRows(kv::Table& goods, const std::vector<uint32_t>& rows, const std::string& path,
                          kv::Table* sup = nullptr);

// The OK button of the query window over the goods form's workspace `ws`
// (cursor `goods` open).
struct GoodsQueryAnswer {
  bool closes = true;    // false: the window stays open with what was typed
  std::string cGoodno;   // what the caller's cGoodno becomes when it closes
  std::string message;   // the message shown ("S 未輸入任何條件", "W查無此資料"), if any
};
// A non-blank goods number (padded or cut to 20) is the answer as it is.
// Otherwise the matching rows go into a temporary table ("F"), opened
// exclusively and current on its first row while `pick` runs over it when
// two or more matched (its answer: the picked number, or kGoodsPickQuit);
// then the table is closed and its files erased and the caller's cursor is
// selected again.  The message is shown through ctx.msgbox.
kv::Result<GoodsQueryAnswer> runGoodsSearch(shell::RuntimeContext& ctx, kv::Workspace& ws, const GoodsCriteria& c,
                                            const std::function<std::string(kv::Cursor& result)>& pick);

// Mutual disabling of the criteria after a change typed into a box: the
// goods-number box turns the others off while it holds text; any other box
// turns the goods-number box off while it holds text; a box that becomes
// blank turns everything on.
struct CriteriaEnables {
  bool number = true;  // the goods-number box
  bool others = true;  // every other box and the drop-down
};
CriteriaEnables enablesAfterChange(bool numberBox, bool nowBlank);

// The window's width: narrow without user fields, middle when none of C9 to
// C15 is shown, wide otherwise.
enum class GoodsQueryWidth { kNarrow, kMiddle, kWide };
GoodsQueryWidth goodsQueryWidth(const std::vector<GoodsUserField>& fields);

// Builds the browse list of the goods form in `ws` (cursors `goods` and, if
// open, `sup`): every stored goods row with every field and `supname`, in
// goods-number order, in a temporary table ("F") opened exclusively under its
// bare name and current on its first row while `browse` runs over it
// (`cTfilebrs` is the table's path); then the list is closed and erased and
// the caller's cursor selected again.
kv::Result<std::string> withGoodsBrowseList(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                            const std::function<std::string(const std::string& cTfilebrs)>& browse);

// ---- The browse ------------------------------------------------------------------

// The name column of the goods browse over the goods table: the supplier's
// name from the workspace's `sup` (blank without it).
std::vector<NameColumn> goodsBrowseNames(kv::Workspace& ws);

// The 19 read-only columns of the browse and the entries of "排序欄位", in
// order; a pick hands back the goods number.
const BrowseSpec& goodsBrowseSpec();
using GoodsBrowseColumn = BrowseColumn;
using GoodsSortEntry = BrowseSortEntry;
const std::vector<GoodsBrowseColumn>& goodsBrowseColumns();
const std::vector<GoodsSortEntry>& goodsSortEntries();
// The column (into goodsBrowseColumns) of a sort field; -1 for none.
int goodsBrowseColumnOf(std::string_view field);

// The rows of the goods browse list; it opens in goods-number order with the
// number column marked.
class GoodsBrowseList : public BrowseList {
 public:
  GoodsBrowseList() : BrowseList(goodsBrowseSpec()) {}
  // The goods number of the row at `row` in the present order; 20 blanks
  // for no row (before the first or past the last).
  std::string goodnoAt(int row) const { return keyAt(row); }
};

}  // namespace kv::catalog
