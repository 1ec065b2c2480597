/*
 * Turns the typed criteria into a printed goods list. printPgoods pads the criteria into
 * PgoodsBounds, picks the report type, and gives runPrintRoutine a callback that runs gatherPgoods
 * on the result path. gatherPgoods reads the matching rows into memory, puts the shared cursor
 * back, and only then writes the result table. Type and bounds are settled once per run, so the
 * rows and the layout variables come from the same values.
 */
#include "reports/pgoods_logic.h"

#include <algorithm>
#include <numeric>

#include "engine/big5.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "reports/list_gather.h"
#include "shell/settings_positions.h"

namespace kv::reports {

namespace {

constexpr const char* kGoodsOrder = "goodn";

QString shown(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(stored)); }

// Puts a cursor back in the order and on the row it had.
class KeepPosition {
 public:
  // Must be built before the cursor's order or row changes, since it records both here. It holds a
  // reference, so the cursor has to outlive it.
  explicit KeepPosition(kv::Cursor& c) : c_(c), order_(c.order()), recno_(c.recno()), eof_(c.eof()) {}
  // The order goes back first, then the row. If the record number is 0 or gotoRecord answers
  // false, the end-of-file state is rebuilt when the cursor had it; otherwise the cursor goes to
  // the top.
  kv::Status restore() {
    if (c_.order() != order_) KV_RETURN_IF_ERROR(c_.setOrder(order_));
    if (recno_ > 0) {
      kv::Result<bool> back = c_.gotoRecord(recno_);
      if (!back.ok()) return back.status();
      if (back.value()) return kv::Status::Ok();
    }
    if (eof_) {
      KV_RETURN_IF_ERROR(c_.goBottom());
      // goBottom stands on the last row, so one more skip passes the end. An empty table is at the
      // end already.
      if (!c_.eof()) return c_.skip(1);
      return kv::Status::Ok();
    }
    return c_.goTop();
  }

 private:
  kv::Cursor& c_;
  std::string order_;
  uint32_t recno_;
  bool eof_;
};

struct GoodsRow {
  std::string goodno;
  size_t seq = 0;
  std::vector<kv::Value> values;
};

}  // namespace

// Entry i holds option i + 1; pgoodsType indexes by that rule, so the rows must stay in option
// order.
const std::array<PgoodsType, 7>& pgoodsTypes() {
  static const std::array<PgoodsType, 7> types = {{
      {1, "一般表格", "貨品基本資料表", "rpgoods"},
      {2, "規格表", "貨品規格表", "rpgood1"},
      {3, "包裝表", "貨品包裝表", "rpgood2"},
      {4, "圖片表", "貨品圖片表", "rpgood3"},
      {5, "單價表", "貨品單價表", "rpgood4"},
      {6, "成本表", "貨品成本表", "rpgood5", true},
      {7, "圖片表(含成本)", "貨品成本圖片表", "rpgood6", true},
  }};
  return types;
}

// Example: 6 with costShown false gives types[0], layout rpgoods; with costShown true it gives
// index 5, layout rpgood5. The reference points into the static table and stays valid.
const PgoodsType& pgoodsType(int reportType, bool costShown) {
  const auto& types = pgoodsTypes();
  if (reportType < 1 || reportType > 7) return types[0];
  const PgoodsType& t = types[static_cast<size_t>(reportType - 1)];
  return t.showsCost && !costShown ? types[0] : t;
}

PgoodsBounds pgoodsBounds(const PgoodsCriteria& c) {
  PgoodsBounds b;
  b.firstGoodsCode = kv::text::pad(c.bgoodno, kGoodnoWidth);
  b.lastGoodsCode = kv::text::pad(c.egoodno, kGoodnoWidth);
  // Padding makes a blank code 20 bytes long, so blankness is tested on the trimmed text and not
  // on the size.
  b.openTop = kv::text::trim(b.lastGoodsCode).empty();
  b.category = kv::text::pad(c.kindno, kKindnoWidth);
  b.storagePlace = kv::text::trim(c.stocks);
  return b;
}

bool pgoodsSelects(const PgoodsBounds& b, std::string_view goodno, std::string_view kindno, std::string_view stocks) {
  // Whole codes, byte by byte as stored: both sides are 20 bytes.
  const std::string code = kv::text::pad(goodno, kGoodnoWidth);
  // Padded codes compare as whole strings, not as prefixes. With "B" as the upper bound, "B1" is
  // left out, because '1' sorts after the blank that pads "B".
  if (code < b.firstGoodsCode) return false;
  if (!b.openTop && code > b.lastGoodsCode) return false;
  if (!kv::text::trim(b.category).empty() && kv::text::pad(kindno, kKindnoWidth) != b.category)
    return false;
  // Unlike the two codes, the place is compared trimmed on both sides, so leading and trailing
  // blanks do not matter.
  if (!b.storagePlace.empty() && kv::text::trim(stocks) != b.storagePlace) return false;
  return true;
}

kv::Result<uint64_t> gatherPgoods(kv::Cursor& goods, const PgoodsBounds& bounds, const std::string& resultPath) {
  const int fGoodno = goods.fieldIndex("goodno"), fKindno = goods.fieldIndex("kindno"),
            fStocks = goods.fieldIndex("stocks");
  if (fGoodno < 0 || fKindno < 0 || fStocks < 0)
    return kv::Status(kv::Code::kNotFound, "goods lacks goodno, kindno or stocks");
  const size_t nFields = goods.fields().size();

  // Taken before setOrder below, which changes the cursor that the goods form may be showing.
  KeepPosition keep(goods);
  // The goods-code tag gives the order and lets the scan stop past the
  // upper bound; without it the rows are sorted by code afterwards.
  const bool byTag = goods.order() == kGoodsOrder || goods.setOrder(kGoodsOrder).ok();
  std::vector<GoodsRow> rows;
  kv::Status scanned = goods.goTop();
  while (scanned.ok() && !goods.eof()) {
    auto text = [&](int f) -> kv::Result<std::string> {
      kv::Result<kv::Value> v = goods.get(f);
      if (!v.ok()) return v.status();
      return textOf(v.value());
    };
    // All three texts are read before testing, so that one check covers them; the first failure in
    // this order is the one reported.
    kv::Result<std::string> no = text(fGoodno);
    kv::Result<std::string> kind = text(fKindno);
    kv::Result<std::string> place = text(fStocks);
    if (!no.ok() || !kind.ok() || !place.ok()) {
      scanned = !no.ok() ? no.status() : !kind.ok() ? kind.status() : place.status();
      break;
    }
    // In code order every later row is past the bound too, so the scan can end. Without the tag a
    // later row may still match, so the scan runs to the end of the table.
    if (byTag && !bounds.openTop && kv::text::pad(no.value(), kGoodnoWidth) > bounds.lastGoodsCode)
      break;
    if (pgoodsSelects(bounds, no.value(), kind.value(), place.value())) {
      GoodsRow row;
      row.goodno = kv::text::pad(no.value(), kGoodnoWidth);
      row.seq = rows.size();
      row.values.reserve(nFields);
      // Values are read in field order, because the write loop uses the same index f for the
      // result table's field.
      for (size_t f = 0; f < nFields && scanned.ok(); ++f) {
        kv::Result<kv::Value> v = goods.get(static_cast<int>(f));
        if (!v.ok())
          scanned = v.status();
        else
          row.values.push_back(std::move(v.value()));
      }
      // Leaves before the push, so a half-read row never enters the result.
      if (!scanned.ok()) break;
      rows.push_back(std::move(row));
    }
    scanned = goods.skip(1);
  }
  // Runs after a failed scan as well, so the cursor goes back in either case. The scan's error is
  // reported ahead of a restore error.
  kv::Status restored = keep.restore();
  if (!scanned.ok()) return scanned;
  if (!restored.ok()) return restored;
  // The stable sort keeps rows with equal codes in the order the scan met them.
  if (!byTag)
    std::stable_sort(rows.begin(), rows.end(), [](const GoodsRow& a, const GoodsRow& b) { return a.goodno < b.goodno; });

  std::vector<kv::FieldSpec> specs;
  specs.reserve(nFields);
  for (const kv::CursorField& f : goods.fields()) specs.push_back({f.name, f.type, f.width, f.decimals});
  kv::Result<std::unique_ptr<kv::Table>> out = kv::createResultTable(resultPath, specs);
  if (!out.ok()) return out.status();
  kv::Table& table = *out.value();
  const std::string blank = table.blankRecord();
  for (const GoodsRow& row : rows) {
    // Each row starts from a fresh blank record, so nothing carries over from the row before.
    std::string rec = blank;
    for (size_t f = 0; f < row.values.size(); ++f)
      KV_RETURN_IF_ERROR(kv::setValue(table, rec, static_cast<int>(f), row.values[f]));
    kv::Result<uint32_t> r = table.append(rec);
    if (!r.ok()) return r.status();
  }
  // Closed before returning, so the caller can open the finished table by its path.
  KV_RETURN_IF_ERROR(table.close());
  return static_cast<uint64_t>(rows.size());
}

QVariantList newFuntot() { return QVariantList(kFuntotSize, QVariant(0.0)); }

kv::report::Variables pgoodsVariables(const kv::shell::RuntimeContext& ctx,
                                      const PgoodsBounds& bounds, const PgoodsType& type,
                                      const QVariantList& publicTotals) {
  kv::report::Variables v;
  // Texts held as Big5 bytes go through shown(); the title is a UTF-8 literal and is converted
  // directly.
  v.set(QStringLiteral("cPtype"), QString::fromUtf8(type.title));
  v.set(QStringLiteral("cQtydec"), shown(ctx.cQtydec));
  v.set(QStringLiteral("cPridec"), shown(ctx.cPridec));
  v.set(QStringLiteral("cAmodec"), shown(ctx.cAmodec));
  v.set(QStringLiteral("cBgoodno"), shown(bounds.firstGoodsCode));
  v.set(QStringLiteral("cEgoodno"), shown(bounds.lastGoodsCode));
  v.set(QStringLiteral("cKindno"), shown(bounds.category));
  v.set(QStringLiteral("cStocks"), shown(bounds.storagePlace));
  v.set(QStringLiteral("lnOpkey1"), type.option);
  v.set(QStringLiteral("nFuntot"), publicTotals);
  return v;
}

kv::Result<PgoodsOutcome> printPgoods(kv::shell::RuntimeContext& ctx,
                                      kv::shell::ReportOutput& output, kv::Workspace& ws,
                                      kv::Cursor& goods, const PgoodsCriteria& criteria,
                                      const QVariantList& publicTotals,
                                      const kv::shell::OutputRequest& outputRequest) {
  // Must run before pgoodsVariables, which copies the three decimal texts out of ctx.
  ctx.setDecimalGlobals();  // the decimal settings are read again at each run
  const PgoodsBounds bounds = pgoodsBounds(criteria);
  const PgoodsType& type = pgoodsType(criteria.reportType, kv::shell::costBoxesShown(ctx));
  PgoodsOutcome outcome;
  outcome.layout = type.layout;

  // The report type names the layout; the pages are not counted here
  // (nTotpage -1): the report output counts them.
  PrintRequest request{.target = outputRequest,
                       .layout = type.layout,
                       .vars = pgoodsVariables(ctx, bounds, type, publicTotals),
                       .countPages = false};
  request.emptyMessage = kPgoodsNoRows;
  // The callback borrows goods and bounds by reference, and both live until this function returns.
  // The select after it comes before the status check, so goods is selected again even when the
  // run failed.
  kv::Result<PrintOutcome> run =
      runPrintRoutine(ctx, output, ws, request,
                      [&](const std::string& path) { return gatherPgoods(goods, bounds, path); });
  (void)ws.select(goods.alias());
  if (!run.ok()) return run.status();
  outcome.print = run.value();
  return outcome;
}

}  // namespace kv::reports
