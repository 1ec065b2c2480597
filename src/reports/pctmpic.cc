/*
 * Selects customers that have a photo and prints them. The print routine gives the frame a request
 * and a callback, and the callback gathers into the result path the frame hands it. Gathering
 * reads the customer range with one extra field, filters the rows in memory, drops that field and
 * writes the result table.
 */
#include "reports/pctmpic.h"

#include "engine/text.h"
#include "reports/customer_rows.h"

namespace kv::reports {

namespace {

// The order here is the column order of the result table.
const std::vector<std::string>& resultFields() {
  static const std::vector<std::string> fields = {"dtgno",   "ctmno",   "ctmname", "birthdate", "tel1",   "sex",
                                                  "addressc", "skno",   "cphoto",  "cphoto2",   "cphoto3", "cphoto4",
                                                  "csno",    "desc1",   "desc2",   "desc3",     "desc4"};
  return fields;
}

}  // namespace

kv::Result<uint64_t> gatherPctmpic(const kv::shell::RuntimeContext& ctx, kv::Cursor& qzctm,
                                   const PctmpicCriteria& cr, const std::string& resultPath) {
  // A copy, extended by supkindno: the filter needs that field, but the result table does not
  // carry it.
  std::vector<std::string> fields = resultFields();
  fields.push_back("supkindno");
  kv::Result<CustomerRows> read =
      readCustomers(qzctm, cr.firstCustomerNo, cr.lastCustomerNo, "", fields);
  if (!read.ok()) return read.status();
  CustomerRows& rows = read.value();
  const int fSup = rows.index("supkindno"), fCs = rows.index("csno"), fDtg = rows.index("dtgno");
  const int photos[] = {rows.index("cphoto"), rows.index("cphoto2"), rows.index("cphoto3"), rows.index("cphoto4")};
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    if (!textInRange(textOf(r[fSup]), cr.firstSupplierCategory, cr.lastSupplierCategory))
      return false;
    if (!codeMatches(r[fCs], cr.sourceCode) || !dataGroupPasses(ctx, r[fDtg])) return false;
    // One path is enough, and blanks do not count: "   " in cphoto with "a.jpg" in cphoto2 keeps
    // the customer.
    for (int p : photos)
      if (!kv::text::trim(textOf(r[p])).empty()) return true;
    return false;  // none of the first four photo places is set
  });
  // Must follow the filter, whose indexes refer to the wider rows with supkindno.
  kv::Result<CustomerRows> out = rows.project(resultFields());
  if (!out.ok()) return out.status();
  return writeCustomerRows(resultPath, out.value());
}

// Passes the criteria on for the layout; they do not affect which rows are gathered.
kv::report::Variables pctmpicVariables(const PctmpicCriteria& cr) {
  kv::report::Variables v;
  v.set(QStringLiteral("lcBctmno"), textVariable(cr.firstCustomerNo));
  v.set(QStringLiteral("lcEctmno"), textVariable(cr.lastCustomerNo));
  v.set(QStringLiteral("lcBsupkindno"), textVariable(cr.firstSupplierCategory));
  v.set(QStringLiteral("lcEsupkindno"), textVariable(cr.lastSupplierCategory));
  v.set(QStringLiteral("lcCsno"), textVariable(cr.sourceCode));
  return v;
}

kv::Result<PrintOutcome> printPctmpic(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, kv::Cursor& qzctm, const PctmpicCriteria& cr, const kv::shell::OutputRequest& outputRequest) {
  PrintRequest req = listRequest(outputRequest, kPctmpicLayout, pctmpicVariables(cr));
  // The callback holds references to this call's arguments, so it must not be kept beyond the
  // call.
  return runPrintRoutine(ctx, output, ws, req,
                         [&](const std::string& path) { return gatherPctmpic(ctx, qzctm, cr, path); });
}

}  // namespace kv::reports
