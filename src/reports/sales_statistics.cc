/*
 * Ranks salespeople by delivered amounts and customers by their orders, and feeds both rankings to
 * the print routine. Each gathering joins table scans in memory through keys made by codeKey, sums
 * in an ordered map, sorts by amount downwards, cuts to the places asked for and writes a result
 * table. For salespeople the ranking is separate from the writing, because a chart is built from
 * the same rows instead of the plain table. The print functions pair a gathering with its layout,
 * variables and empty message, and leave the table's opening and erasing to runPrintRoutine().
 */
#include "reports/sales_statistics.h"

#include <QDir>
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "engine/big5.h"
#include "engine/text.h"
#include "reportkit/row_source.h"
#include "reports/customer_rows.h"
#include "reports/list_gather.h"
#include "reports/statistics.h"
#include "shell/gengraph.h"
#include "shell/search_path.h"
#include "shell/temp_files.h"

namespace kv::reports {

namespace {

// Amounts may arrive as decimals or as another kind; the latter go through wholeOf, so that the
// arithmetic below is decimal throughout.
kv::Decimal decOf(const kv::Value& v) {
  if (v.kind() == kv::Value::Kind::kDecimal) return v.asDecimal();
  return kv::Decimal::fromInt(wholeOf(v));
}

// A value that is no date becomes the empty date, which sorts before the others, so a period with
// a real first date leaves it out.
kv::Date dateOf(const kv::Value& v) { return v.kind() == kv::Value::Kind::kDate ? v.asDate() : kv::Date(); }

void setDecimals(kv::report::Variables& v, const std::string& q, const std::string& p, const std::string& a) {
  setTextVariable(v, "cQtydec", q);
  setTextVariable(v, "cPridec", p);
  setTextVariable(v, "cAmodec", a);
}

}  // namespace

kv::Decimal lineAmount(const kv::Decimal& qty, const kv::Decimal& price, const kv::Decimal& exrate, int taxmark,
                       int amountDecimals) {
  // A rate of 0 must count as 1, or the line would vanish from the sum.
  kv::Decimal amount = qty * price * (exrate.isZero() ? kv::Decimal::fromInt(1) : exrate);
  // The division keeps the greatest scale so that rounding happens once, at the end: 2 x 105 at
  // rate 0 gives 210, and with tax mark 2 it gives 200. Should the division fail, the undivided
  // amount is used.
  if (taxmark == 2) amount = amount.div(*kv::Decimal::parse("1.05"), kv::Decimal::kMaxScale).value_or(amount);
  // The clamp keeps a setting outside the supported scale from reaching round.
  return amount.round(std::clamp(amountDecimals, 0, kv::Decimal::kMaxScale));
}

int decimalsOf(const std::string& setting) {
  const std::string s = kv::text::trim(setting);
  // Only the first character after trimming counts: "2" gives 2, while a blank text or one that
  // starts with a non-digit gives 0.
  return s.empty() || s[0] < '0' || s[0] > '9' ? 0 : s[0] - '0';
}

// ---- psaltot -----------------------------------------------------------------------------

namespace {

// One salesperson's sum in the making. The quantity, rate and tax mark belong to the first line
// met and are not added up; only `amount` grows.
struct SalesRow {
  kv::Value salesno, tradeqty, exrate, taxmark;
  kv::Decimal amount;
};

// The salespeople with their amounts in local currency, in rank order, cut
// to the places: the table rows and the chart data alike.
kv::Result<std::vector<SalesRow>> rankSales(const SalesTables& t, const PsaltotCriteria& cr) {
  // The delivery documents of the salesperson range (and, by pay date, the
  // fully paid ones of the period).
  struct Document {
    kv::Value salesno;
    int taxmark;
  };
  // Filled by the first scan and searched by the second, so the documents must be read before the
  // lines. A line whose document was filtered out here finds nothing and is skipped.
  std::unordered_map<std::string, Document> documents;
  const bool byPayDate = cr.dateBasis == 2;
  KV_RETURN_IF_ERROR(scanRows(t.outp, "outp", {"tradeno", "salesno", "taxmark", "tamount", "moneypay", "discount", "paydate"},
                              [&](const std::vector<kv::Value>& d) {
                                if (!textInRange(textOf(d[1]), cr.firstSalespersonNo, cr.lastSalespersonNo))
                                  return kv::Status::Ok();
                                // By pay date the document decides: its date must be in the period
                                // and nothing may be left owing. A total of 1000 with 950 paid and
                                // 50 discount leaves 0 and passes; with 40 discount, 10 is left
                                // and it is dropped.
                                if (byPayDate &&
                                    (!dateInRange(dateOf(d[6]), cr.firstDate, cr.lastDate) ||
                                     (decOf(d[3]) - decOf(d[4]) - decOf(d[5])).sign() > 0))
                                  return kv::Status::Ok();
                                // emplace keeps the first document if a number occurs twice.
                                documents.emplace(codeKey(d[0]), Document{d[1], static_cast<int>(wholeOf(d[2]))});
                                return kv::Status::Ok();
                              }));
  const int decimals = decimalsOf(cr.amountDecimals);
  std::map<std::string, SalesRow> sums;
  std::string key;
  KV_RETURN_IF_ERROR(scanRows(t.opitem, "opitem", {"tradeno", "tradedate", "saleprice", "tradeqty", "exrate"},
                              [&](const std::vector<kv::Value>& l) {
                                // By sale date the line decides, so one document can have some
                                // lines inside the period and others outside. By pay date the
                                // line's own date plays no part.
                                if (!byPayDate && !dateInRange(dateOf(l[1]), cr.firstDate, cr.lastDate))
                                  return kv::Status::Ok();
                                auto doc = documents.find(codeKey(l[0]));
                                if (doc == documents.end()) return kv::Status::Ok();
                                const Document& d = doc->second;
                                // Rounded per line, before the sum: two lines of 10.4 at 0
                                // decimals add up to 20, not 21.
                                const kv::Decimal amount =
                                    lineAmount(decOf(l[3]), decOf(l[2]), decOf(l[4]), d.taxmark, decimals);
                                auto [it, fresh] = sums.try_emplace(codeKey(d.salesno));
                                // The tax mark comes from the document, the quantity and rate from
                                // the line. The amount starts empty and the addition below serves
                                // first and later lines alike.
                                if (fresh)
                                  it->second = {d.salesno, l[3], l[4], kv::Value::decimal(kv::Decimal::fromInt(d.taxmark)), {}};
                                it->second.amount += amount;
                                return kv::Status::Ok();
                              }));
  std::vector<SalesRow> rows;
  for (auto& [code, r] : sums) rows.push_back(std::move(r));
  // The map hands the rows over in key order and the sort is stable, so equal amounts stay in the
  // order of the salesperson keys. The cut to the places has to come after this, or it would drop
  // high amounts.
  std::stable_sort(rows.begin(), rows.end(), [](const SalesRow& a, const SalesRow& b) { return b.amount < a.amount; });
  keepPlaces(rows, cr.places);
  return rows;
}

kv::Result<uint64_t> writeSales(const SalesTables& t, const std::vector<SalesRow>& rows, const std::string& path) {
  // Names are loaded before the result is written, so a failure here leaves no table behind.
  auto names = listNames(t.sales, "salesno", "salesname");
  if (!names.ok()) return names.status();
  std::vector<std::vector<kv::Value>> out;
  for (const SalesRow& r : rows)
    out.push_back({r.salesno, kv::Value::decimal(r.amount), r.tradeqty, r.exrate, r.taxmark, nameOf(names.value(), r.salesno)});
  ResultFields fields;
  // The order must match the values pushed above, one field for each. The summed amount goes into
  // saleprice, the field the chart data uses as well.
  for (kv::FieldSpec s : std::vector<kv::FieldSpec>{{"salesno", 'C', 10},
                                                    {"saleprice", 'N', 20, 4},
                                                    {"tradeqty", 'N', 13, 3},
                                                    {"exrate", 'N', 10, 4},
                                                    {"taxmark", 'N', 1, 0},
                                                    {"salesname", 'C', 50}})
    fields.add(s);
  return writeResult(path, fields, out);
}

}  // namespace

kv::Result<uint64_t> gatherPsaltot(const SalesTables& t, const PsaltotCriteria& cr, const std::string& resultPath) {
  auto rows = rankSales(t, cr);
  if (!rows.ok()) return rows.status();
  return writeSales(t, rows.value(), resultPath);
}

kv::report::Variables psaltotVariables(const PsaltotCriteria& cr) {
  kv::report::Variables v;
  setTextVariable(v, "lcBsalno", cr.firstSalespersonNo);
  setTextVariable(v, "lcEsalno", cr.lastSalespersonNo);
  setDateVariable(v, "ldBdayno", cr.firstDate);
  setDateVariable(v, "ldEdayno", cr.lastDate);
  v.set(QStringLiteral("lnDatetype"), cr.dateBasis);
  v.set(QStringLiteral("lnOpkey"), cr.chartKind);
  v.set(QStringLiteral("lnSortno"), cr.places);
  // Declared for both layouts; the chart branch of printPsaltot() puts the picture's path here
  // once the picture exists.
  v.set(QStringLiteral("lcChartpic"), QString());
  setDecimals(v, cr.quantityDecimals, cr.priceDecimals, cr.amountDecimals);
  return v;
}

kv::Result<PrintOutcome> printPsaltot(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, const SalesTables& t, const PsaltotCriteria& cr,
                                      const kv::shell::OutputRequest& outputRequest) {
  // Kinds 1 to 11 are charts; 12 and values outside that range print the table.
  const bool chart = cr.chartKind >= 1 && cr.chartKind < kPsaltotNoChart;
  PrintRequest req = listRequest(outputRequest,
                                 chart ? kPsaltotChartLayout : kPsaltotLayout, psaltotVariables(cr));
  req.emptyMessage = kPsaltotEmpty;
  if (!chart) return runPrintRoutine(ctx, output, ws, req, [&](const std::string& path) { return gatherPsaltot(t, cr, path); });
  // The chart takes no page count: nTotpage is 0 for its layout.
  req.countPages = false;
  req.uncountedPages = 0;
  // `req` is captured by reference because the gathering sets lcChartpic in it; the routine passes
  // the variables to the output only after the gathering has returned.
  return runPrintRoutine(ctx, output, ws, req, [&](const std::string& path) -> kv::Result<uint64_t> {
    auto rows = rankSales(t, cr);
    if (!rows.ok()) return rows.status();
    // An answer of 0 rows is what the routine's empty stop looks at, so no template is sought and
    // no chart built for an empty ranking.
    if (rows.value().empty()) return uint64_t(0);
    // The chart data: the code as stored and the amount, in rank order.
    kv::report::MemoryRowSource data({QStringLiteral("salesno"), QStringLiteral("saleprice")});
    // Codes are stored in Big5 and must become UTF-8 before they can become a QString.
    for (const SalesRow& r : rows.value())
      data.addRow({QString::fromStdString(kv::big5::toUtf8(textOf(r.salesno))), r.amount.toDouble()});
    kv::shell::GengraphArgs args;
    args.caption = "銷貨額";
    args.labelField = "salesno";
    args.seriesFields = "saleprice";
    args.templatePath = kv::shell::findOnPath(ctx, "graphxy.dbf");
    // Returned as the gathering's failure, which the routine shows to the user after cleaning up.
    if (args.templatePath.empty()) return kv::Status(kv::Code::kNotFound, "找不到圖表範本 graphxy");
    // The chart table has to lie at the routine's own path, since that is where the routine opens
    // and erases it.
    args.outputPath = path;
    args.kind = cr.chartKind;
    auto table = kv::shell::Gengraph(ctx, data, args);
    if (!table.ok()) return table.status();
    // The chosen kind's picture, erased with the chart table's files.
    const std::string picture = path + ".png";
    // A picture that cannot be made does not end the report: the variable is set only on success,
    // and the chart table is printed either way.
    if (auto st = kv::shell::chartPictureOf(*table.value(), static_cast<uint32_t>(cr.chartKind), picture); st.ok())
      req.vars.set(QStringLiteral("lcChartpic"), QString::fromStdString(picture));
    // Closed before returning, because the routine opens the same path again under its temporary
    // alias.
    KV_RETURN_IF_ERROR(table.value()->close());
    return static_cast<uint64_t>(rows.value().size());
  });
}

// ---- poctot -----------------------------------------------------------------------------

kv::Result<uint64_t> gatherPoctot(const kv::shell::RuntimeContext& ctx, const SalesTables& t,
                                  const PoctotCriteria& cr, const std::string& resultPath) {
  // Both lookups are loaded before the lines are scanned. The columns keep the order asked for:
  // [0] is the amount and [1] the salesperson for orders, [0] the name and [1] the data group for
  // customers.
  kv::Result<CodeLookup> orders = CodeLookup::load(t.salc, "salc", "salcno", {"amount", "salesno"});
  if (!orders.ok()) return orders.status();
  kv::Result<CodeLookup> customers = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"ctmname", "dtgno"});
  if (!customers.ok()) return customers.status();
  auto names = listNames(t.sales, "salesno", "salesname");
  if (!names.ok()) return names.status();
  struct Line {
    kv::Value datadate, ctmno, salcno, amount, salesno;
  };
  std::map<std::string, std::vector<Line>> byCustomer;
  KV_RETURN_IF_ERROR(scanRows(t.sitem, "sitem", {"salcno", "datadate", "ctmno"}, [&](const std::vector<kv::Value>& l) {
    if (!textInRange(textOf(l[2]), cr.firstCustomerNo, cr.lastCustomerNo) ||
        !dateInRange(dateOf(l[1]), cr.firstDate, cr.lastDate))
      return kv::Status::Ok();
    const std::vector<kv::Value>* order = orders.value().find(l[0]);
    if (!order) return kv::Status::Ok();
    // Each line carries the amount of its whole order. An order therefore counts in full once one
    // of its lines falls in the period, and several of its lines repeat the same amount.
    byCustomer[codeKey(l[2])].push_back({l[1], l[2], l[0], (*order)[0], (*order)[1]});
    return kv::Status::Ok();
  }));
  struct Row {
    std::vector<kv::Value> values;
    kv::Decimal total;
  };
  std::vector<Row> rows;
  for (auto& [code, lines] : byCustomer) {
    const std::vector<kv::Value>* who = customers.value().find(lines.front().ctmno);
    // With data groups in force, only customers of ours that pass.
    if (ctx._xDtgmark != 0 && (!who || !dataGroupPasses(ctx, (*who)[1]))) continue;
    // Stable, so that lines of one day keep their table order and decide in it which is first and
    // last.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return dayOf(a.datadate) < dayOf(b.datadate); });
    kv::Decimal top, total;
    // Holds the orders already added for this customer. Lines S1 500, S1 500 and S2 300 give a
    // total of 800, where adding each line would give 1300; the largest stays 500.
    std::unordered_set<std::string> counted;
    for (const Line& l : lines) {
      const kv::Decimal a = decOf(l.amount);
      if (a > top) top = a;
      if (counted.insert(codeKey(l.salcno)).second) total += a;
    }
    const Line &first = lines.front(), &last = lines.back();
    // Values stand in the order of the fields below. The two nulls, at 0 and 10, are the rank and
    // the salesperson's name, filled in after sorting; the last date and amount appear twice, for
    // findate/fia and datadate/amount.
    rows.push_back({{kv::Value::null(), first.ctmno, who ? (*who)[0] : kv::Value::text(""), first.datadate,
                     first.amount, last.datadate, last.amount, kv::Value::decimal(top), kv::Value::decimal(total),
                     first.salesno, kv::Value::null(), last.datadate, last.amount},
                    total});
  }
  // Equal totals stay in the order of the customer keys, as the map delivered them.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return b.total < a.total; });
  std::vector<std::vector<kv::Value>> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Ranks run from 1 in sorted order and are given before the cut, so the rows kept carry their
    // place in the full ranking.
    rows[i].values[0] = kv::Value::decimal(kv::Decimal::fromInt(static_cast<int64_t>(i) + 1));
    rows[i].values[10] = nameOf(names.value(), rows[i].values[9]);
    out.push_back(std::move(rows[i].values));
  }
  keepPlaces(out, cr.places);
  ResultFields fields;
  // Thirteen fields for thirteen values; a field added or moved here needs the same change in the
  // row built above, and in the positions 0, 9 and 10 used after the sort.
  for (kv::FieldSpec s : std::vector<kv::FieldSpec>{{"line_no", 'N', 12, 1},
                                                    {"ctmno", 'C', 10},
                                                    {"ctmname", 'C', 50},
                                                    {"firdate", 'D', 8},
                                                    {"fa", 'N', 14, 3},
                                                    {"findate", 'D', 8},
                                                    {"fia", 'N', 14, 3},
                                                    {"topa", 'N', 14, 3},
                                                    {"tota", 'N', 20, 3},
                                                    {"salesno", 'C', 10},
                                                    {"salesname", 'C', 50},
                                                    {"datadate", 'D', 8},
                                                    {"amount", 'N', 14, 3}})
    fields.add(s);
  return writeResult(resultPath, fields, out);
}

// The names are those the layout reads, so renaming one here breaks the layout's reference to it.
kv::report::Variables poctotVariables(const PoctotCriteria& cr) {
  kv::report::Variables v;
  setTextVariable(v, "xBctmno", cr.firstCustomerNo);
  setTextVariable(v, "xEctmno", cr.lastCustomerNo);
  setDateVariable(v, "xbeginno", cr.firstDate);
  setDateVariable(v, "xendno", cr.lastDate);
  v.set(QStringLiteral("lnSortno"), cr.places);
  setDecimals(v, cr.quantityDecimals, cr.priceDecimals, cr.amountDecimals);
  return v;
}

kv::Result<PrintOutcome> printPoctot(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const SalesTables& t, const PoctotCriteria& cr, const kv::shell::OutputRequest& outputRequest) {
  PrintRequest req = listRequest(outputRequest, kPoctotLayout, poctotVariables(cr));
  req.emptyMessage = kPoctotEmpty;
  // The context goes along because this gathering applies the data-group restriction itself,
  // unlike the salesperson ranking.
  return runPrintRoutine(ctx, output, ws, req, [&](const std::string& path) { return gatherPoctot(ctx, t, cr, path); });
}

}  // namespace kv::reports
