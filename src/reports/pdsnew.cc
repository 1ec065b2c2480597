/*
 * Selects customers by creation date, handler, age and codes, and writes them with a computed
 * birth month and age. Number range and address fragment are applied while reading; the other
 * filters run in stages on the rows in memory. Filling in blank birth dates has to come before the
 * age and month tests, and all filters before the projection, which drops columns they need.
 * printPdsnew wraps this gathering in a callback for runPrintRoutine.
 */
#include "reports/pdsnew.h"

#include "engine/text.h"
#include "reports/customer_rows.h"

namespace kv::reports {

kv::Result<uint64_t> gatherPdsnew(const kv::shell::RuntimeContext& ctx, kv::Cursor& qzctm, const PdsnewCriteria& cr,
                                  const std::string& resultPath) {
  // datadate, salesno and supkindno are read for the filters alone and do not reach the result.
  kv::Result<CustomerRows> read =
      readCustomers(qzctm, cr.firstCustomerNo, cr.lastCustomerNo, cr.addressFragment,
                    {"dtgno", "ctmno", "ctmname", "tel1", "addressc", "email", "gradeno", "skno",
                     "birthdate", "datadate", "salesno", "supkindno"});
  if (!read.ok()) return read.status();
  CustomerRows& rows = read.value();
  const int fDtg = rows.index("dtgno"), fGrade = rows.index("gradeno"), fSk = rows.index("skno"),
            fBirth = rows.index("birthdate"), fMade = rows.index("datadate"), fSales = rows.index("salesno"),
            fSup = rows.index("supkindno");
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    // asDate is called on date values only; anything else is tested as a default-constructed date.
    const kv::Date made = r[fMade].kind() == kv::Value::Kind::kDate ? r[fMade].asDate() : kv::Date();
    return dateInRange(made, cr.fromDate, cr.toDate) &&
           textInRange(textOf(r[fSales]), cr.firstHandlerCode, cr.lastHandlerCode);
  });
  // From here on a customer without a birth date counts as born today: the age is 0, which a least
  // age of 1 excludes, and the month test sees the current month.
  for (auto& r : rows.rows) r[fBirth] = kv::Value::date(birthOrToday(r[fBirth], cr.today));
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    // Calendar years alone count: born in December 1990, a customer is 34 on any day of 2024,
    // before the birthday too.
    const int age = calendarAge(r[fBirth], cr.today);
    return age >= cr.minAge && age <= cr.maxAge;
  });
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    return codeMatches(r[fGrade], cr.gradeCode) && dataGroupPasses(ctx, r[fDtg]) &&
           codeMatches(r[fSk], cr.skinTypeCode) && codeMatches(r[fSup], cr.supplierCategory) &&
           (cr.birthMonth == 0 || r[fBirth].asDate().month() == cr.birthMonth);
  });
  // The positions found above belong to the rows before this step; in the projected rows birthdate
  // is at 8, the index used below.
  kv::Result<CustomerRows> out = rows.project(
      {"dtgno", "ctmno", "ctmname", "tel1", "addressc", "email", "gradeno", "skno", "birthdate"});
  if (!out.ok()) return out.status();
  // Nulls hold the places of the two new columns until the loop below fills them.
  out.value().addField({"mon", 'N', 2, 0}, kv::Value::null());
  out.value().addField({"age", 'N', 3, 0}, kv::Value::null());
  // Nine projected fields and two added ones make 11, so mon is at 9 and age at 10.
  const size_t fMon = out.value().specs.size() - 2, fAge = fMon + 1;
  for (auto& r : out.value().rows) {
    r[fMon] = kv::Value::decimal(kv::Decimal::fromInt(r[8].asDate().month()));
    r[fAge] = kv::Value::decimal(kv::Decimal::fromInt(calendarAge(r[8], cr.today)));
  }
  return writeCustomerRows(resultPath, out.value());
}

kv::report::Variables pdsnewVariables(const PdsnewCriteria& cr) {
  kv::report::Variables v;
  v.set(QStringLiteral("lcBdayno"), dateVariable(cr.fromDate));
  v.set(QStringLiteral("lcEdayno"), dateVariable(cr.toDate));
  v.set(QStringLiteral("lcBsalesno"), textVariable(cr.firstHandlerCode));
  v.set(QStringLiteral("lcEsalesno"), textVariable(cr.lastHandlerCode));
  v.set(QStringLiteral("lcBctmno"), textVariable(cr.firstCustomerNo));
  v.set(QStringLiteral("lcEctmno"), textVariable(cr.lastCustomerNo));
  // The month and the two ages are set as numbers, unlike the code texts around them; month 0
  // stands for any.
  v.set(QStringLiteral("lcBiday"), cr.birthMonth);
  v.set(QStringLiteral("nByear"), cr.minAge);
  v.set(QStringLiteral("nEyear"), cr.maxAge);
  v.set(QStringLiteral("lcAddress"), textVariable(cr.addressFragment));
  v.set(QStringLiteral("lcGradeno"), textVariable(cr.gradeCode));
  v.set(QStringLiteral("lcSkno"), textVariable(cr.skinTypeCode));
  v.set(QStringLiteral("lcSupkindno"), textVariable(cr.supplierCategory));
  return v;
}

kv::Result<PrintOutcome> printPdsnew(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, kv::Cursor& qzctm, const PdsnewCriteria& cr, const kv::shell::OutputRequest& outputRequest) {
  PrintRequest req = listRequest(outputRequest, kPdsnewLayout, pdsnewVariables(cr));
  return runPrintRoutine(ctx, output, ws, req,
                         [&](const std::string& path) { return gatherPdsnew(ctx, qzctm, cr, path); });
}

}  // namespace kv::reports
