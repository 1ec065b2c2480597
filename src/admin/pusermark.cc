/*
 * Prints one user's record together with that user's rights rows. The user's fields become report
 * variables, taken from the current row of usermark_v, and the rows of useritem_v are copied into
 * a result table that the shared print routine uses. Both cursors belong to the caller's
 * workspace, which must stay open as long as the form. The form itself only shows the user's code
 * and starts the print.
 */
#include "admin/pusermark.h"

#include <QString>

#include "engine/big5.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "reportkit/cursor_source.h"
#include "shell/temp_files.h"

namespace kv::admin {

namespace {

// Gives an empty string when the cursor is on no row, the read fails or the value is not text, so
// one bad field does not stop the report. Text is trimmed as Big5 before it is converted.
QString shownText(kv::Cursor& c, const char* field) {
  if (c.eof() || c.bof()) return {};
  kv::Result<kv::Value> v = c.get(field);
  if (!v.ok() || v.value().kind() != kv::Value::Kind::kText) return {};
  return QString::fromStdString(kv::big5::toUtf8(kv::text::trim(v.value().asText())));
}

}  // namespace

kv::report::Variables pusermarkVariables(kv::Cursor& users) {
  struct Pair {
    const char* var;
    const char* field;
  };
  // The password field `logid` is deliberately absent.
  static constexpr Pair kPairs[] = {{"cLogno", "logno"},         {"cLogname", "logname"},   {"cDeptno", "deptno"},
                                    {"cAddress", "address"},     {"cTel", "tel"},           {"cLogname2", "logname2"},
                                    {"cLogname3", "logname3"},   {"cLogname4", "logname4"}, {"cLogname5", "logname5"},
                                    {"cRem", "rem"}};
  kv::report::Variables v;
  // A variable is set even when its text is empty, so every name in the list is defined for the
  // layout.
  for (const Pair& p : kPairs) v.set(QString::fromLatin1(p.var), shownText(users, p.field));
  return v;
}

// Copies the listed fields of every visible row into a new table at resultPath and returns the
// number of rows. With no rows, the table is still created and the result is 0.
kv::Result<uint64_t> gatherPusermark(kv::Cursor& items, const std::string& resultPath) {
  std::vector<kv::FieldSpec> specs;
  std::vector<int> from;
  for (const char* name : kPusermarkFields) {
    const int i = items.fieldIndex(name);
    // A missing field ends the run here, before a result table has been created.
    if (i < 0) return kv::Status(kv::Code::kNotFound, std::string("檢視表 useritem_v 沒有欄位 ") + name);
    const kv::CursorField& f = items.fields()[static_cast<size_t>(i)];
    specs.push_back({f.name, f.type, f.width, f.decimals});
    // specs and from grow together: entry f of each describes result column f, and from[f] is that
    // column's position in the view. The copy loop depends on this pairing.
    from.push_back(i);
  }
  kv::Result<std::unique_ptr<kv::Table>> out = kv::createResultTable(resultPath, specs);
  if (!out.ok()) return out.status();
  kv::Table& table = *out.value();
  const std::string blank = table.blankRecord();
  uint64_t n = 0;
  // The cursor's moves pass over rows marked deleted.
  KV_RETURN_IF_ERROR(items.goTop());
  while (!items.eof()) {
    // Each row starts from a fresh blank record, so nothing carries over from the row before.
    std::string rec = blank;
    for (size_t f = 0; f < from.size(); ++f) {
      kv::Result<kv::Value> v = items.get(from[f]);
      if (!v.ok()) return v.status();
      KV_RETURN_IF_ERROR(kv::setValue(table, rec, static_cast<int>(f), v.value()));
    }
    kv::Result<uint32_t> r = table.append(rec);
    if (!r.ok()) return r.status();
    ++n;
    KV_RETURN_IF_ERROR(items.skip(1));
  }
  // Puts the caller's cursor back on the first row after a complete copy. An error return above
  // leaves it where the copy stopped.
  KV_RETURN_IF_ERROR(items.goTop());
  // The count is returned only once the table has closed without error; a failed close is reported
  // as the failure of the whole gathering.
  KV_RETURN_IF_ERROR(table.close());
  return n;
}

kv::Result<reports::PrintOutcome> printPusermark(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                                 kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) {
  kv::Cursor* users = ws.cursor("usermark_v");
  kv::Cursor* items = ws.cursor("useritem_v");
  // Both views must be open before anything is read. The user sees the message, and the same
  // status goes back to the caller.
  if (!users || !items) {
    const kv::Status st(kv::Code::kInvalid, "檢視表 usermark_v 或 useritem_v 沒有開啟");
    ctx.msgbox("W" + st.message());
    return st;
  }
  // The user's fields instead of criteria, the rights rows instead of a
  // query; no filters, and a user without rights rows still prints.
  reports::PrintRequest request;
  request.target = outputRequest;
  request.layout = kPusermarkLayout;
  request.vars = pusermarkVariables(*users);
  request.stopWhenEmpty = false;
  // The lambda refers to locals of this function, so it may be called only while runPrintRoutine
  // is running.
  auto outcome = reports::runPrintRoutine(ctx, output, ws, request,
                                          [&](const std::string& path) { return gatherPusermark(*items, path); });
  (void)ws.select("usermark_v");
  return outcome;
}

pusermarkForm::pusermarkForm(kv::shell::RuntimeContext& ctx, kv::Workspace& callerWs, kv::shell::ReportOutput& output,
                             QWidget* parent)
    : ReportForm(ctx, kPusermarkFormSet, kPusermarkCaption, nullptr, output, parent,
                 Frame{.modal = true, .criteriaTakeInput = false}),
      callerWs_(callerWs) {
  // The code is read once, at construction, for display. Without a current row or a text value,
  // userId_ keeps its initial value.
  if (kv::Cursor* users = callerWs.cursor("usermark_v"); users && !users->eof() && !users->bof()) {
    kv::Result<kv::Value> v = users->get("logno");
    if (v.ok() && v.value().kind() == kv::Value::Kind::kText) userId_ = kv::text::trim(v.value().asText());
  }
}

void pusermarkForm::createControls() {
  setWorkspace(&callerWs_);
  box_ = new kv::framework::getkey(this, QStringLiteral("Getkey1"));
  box_->setCaption(QStringLiteral("使用識別碼"));
  box_->text()->setText(QString::fromStdString(kv::big5::toUtf8(userId_)));
  // The box is display only. The print takes its user from the cursor's current row, not from this
  // text.
  box_->setEnabled(false);
  layOut(box_, "Prtseter1");
}

void pusermarkForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  keepRunStatus(printPusermark(ctx(), output(), callerWs_, outputRequest));
}

}  // namespace kv::admin
