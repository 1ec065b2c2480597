// The goods print "貨品基本資料列印" (form set pgoods) without its window: the
// seven report types, the criteria as the print routine uses them, the
// gathering over the goods table and the whole print routine.
//
// A record print of the goods form: it reads the `goods` cursor of the
// workspace it is given (the goods form's, or one the window opened itself)
// and leaves that cursor in the order and on the row it found it, so the
// goods form still shows the item it showed.
//
// Print routine, for each output button:
//   - cQtydec, cPridec, cAmodec become the texts of settings positions 241,
//     242 and 243 (also set in the run's context, with their masks).
//   - The goods-code bounds are padded (or cut) to the 20 bytes of the code,
//     the category to its 10 bytes.
//   - Every goods row whose whole code lies between the bounds, both
//     included, and, when the category is not blank, whose `kindno` equals
//     the padded category exactly, is gathered in goods-code order with
//     every field of `goods`.  A blank upper bound leaves the top of the
//     range open (the report forms' rule for a cleared "至" box); a blank
//     lower bound starts at the first code.
//   - A storage place that is not blank keeps the rows whose trimmed
//     `stocks` equals it trimmed.
//   - No row: the stop box "W無此資料"; nothing is printed or left behind.
//   - The title cPtype and the layout come from the report type.  The cost
//     types (6 and 7) are not offered while the user may not see costs
//     (shell::costBoxesShown); asked for all the same, the first type prints.
//   - nTotpage is -1: the report output counts the pages before printing,
//     previewing or the previewer, and an export script sees -1.
//   - The result table is closed and erased.
// No data-group filter applies to goods.
#pragma once

#include <QVariantList>
#include <array>
#include <string>
#include <string_view>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPgoodsFormSet = "pgoods";
inline constexpr const char* kPgoodsCaption = "貨品基本資料列印";
inline constexpr const char* kPgoodsNoRows = "W無此資料";
inline constexpr size_t kGoodnoWidth = 20;
inline constexpr size_t kKindnoWidth = 10;
inline constexpr size_t kStocksBoxWidth = 40;
// Elements of the public array nFuntot the layouts may use.
inline constexpr int kFuntotSize = 8;

// One report type of the option group "報表類型" (options 1 to 7).
struct PgoodsType {
  int option;
  const char* caption;  // the option's caption
  const char* title;    // cPtype
  const char* layout;   // rpt/<layout>.rpt
  // Prints the goods' costs: offered only while shell::costBoxesShown.
  bool showsCost = false;
};
const std::array<PgoodsType, 7>& pgoodsTypes();
// The type of an option number; option 1 for a number outside 1..7, and
// for a cost type when `costShown` is false (the user may not see costs).
const PgoodsType& pgoodsType(int reportType, bool costShown = true);

// The criteria as the controls hold them at the click (stored bytes, as
// typed).
struct PgoodsCriteria {
  std::string bgoodno, egoodno;  // "貨品代號 從" ... "至"
  std::string kindno;            // "貨品類別"
  std::string stocks;            // "存放位置"
  int reportType = 1;            // "報表類型"
};

// The criteria as the routine applies them: padded bounds, the category
// and the storage place.
struct PgoodsBounds {
  std::string firstGoodsCode;  // padded or cut to 20
  std::string lastGoodsCode;   // padded or cut to 20
  bool openTop = false;  // the upper bound was blank
  std::string category;  // padded or cut to 10; blank: every category
  std::string storagePlace;  // trimmed; empty: every place
};
PgoodsBounds pgoodsBounds(const PgoodsCriteria& c);

// True when a goods row with these stored values is selected.
bool pgoodsSelects(const PgoodsBounds& b, std::string_view goodno, std::string_view kindno, std::string_view stocks);

// Gathers the selected rows of `goods` (every field, goods-code order) into
// a new result table at `resultPath` (a path without extension); answers
// the rows gathered.  The cursor is put back in its order and on its row.
kv::Result<uint64_t> gatherPgoods(kv::Cursor& goods, const PgoodsBounds& bounds, const std::string& resultPath);

// The variables the layouts and the export script see besides nTotpage:
// cPtype, cQtydec, cPridec, cAmodec, cBgoodno, cEgoodno, cKindno (padded),
// cStocks, lnOpkey1 and the array nFuntot.
kv::report::Variables pgoodsVariables(const kv::shell::RuntimeContext& ctx,
                                      const PgoodsBounds& bounds, const PgoodsType& type,
                                      const QVariantList& publicTotals);

// A fresh nFuntot: eight elements of 0.
QVariantList newFuntot();

struct PgoodsOutcome {
  PrintOutcome print;
  std::string layout;  // the layout handed to the report output
};

// The whole print routine for one output button over the cursor `goods` of
// `ws`.  An empty result shows "W無此資料" and answers rows 0, not printed.
// Other failures are shown ("W...") and returned; nothing is left behind.
kv::Result<PgoodsOutcome> printPgoods(kv::shell::RuntimeContext& ctx,
                                      kv::shell::ReportOutput& output, kv::Workspace& ws,
                                      kv::Cursor& goods, const PgoodsCriteria& criteria,
                                      const QVariantList& publicTotals,
                                      const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
