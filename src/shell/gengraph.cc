/*
 * Copies a chart template row by row into a new table, composes one chart text from the report
 * rows, and stores it in the memo of the rows left undeleted. chartPictureOf later reads that memo
 * back and draws it. The two share the memo's encoding, Big5 in the table and UTF-8 outside it,
 * and the rule that a row's record number is its chart kind.
 */
#include "shell/gengraph.h"

#include <QString>
#include <QStringList>

#include "engine/big5.h"
#include "reportkit/chart.h"

namespace kv::shell {

kv::Result<std::unique_ptr<kv::Table>> Gengraph(RuntimeContext& ctx, const kv::report::RowSource& data,
                                                const GengraphArgs& args) {
  // The series fields: with one series the whole list is its name.
  QStringList fields;
  const QString list = QString::fromStdString(args.seriesFields);
  // With one series a comma stays part of the name. With series 2, "qty,amt,tax" gives qty and
  // amt, and a list shorter than the count gives just the names it has.
  if (args.series <= 1) fields << list.trimmed();
  else fields = list.split(',').mid(0, args.series);
  // The template copied whole, its deleted rows marked again.
  auto tmpl = kv::Table::open(args.templatePath, kv::Table::Mode::kShared);
  if (!tmpl.ok()) return tmpl.status();
  kv::Table& t = *tmpl.value();
  std::vector<kv::FieldSpec> specs;
  for (const auto& f : t.layout().fields)
    specs.push_back({f.name, f.type, f.type == 'M' ? 0 : int(f.length), int(f.decimals)});
  const int memo = t.fieldIndex("olegraph");
  if (memo < 0) return kv::Status(kv::Code::kNotFound, "圖表範本 " + args.templatePath + " 沒有欄位 olegraph");
  auto out = kv::Table::create(args.outputPath, specs);
  if (!out.ok()) return out.status();
  kv::Table& o = *out.value();
  // Deleted rows are copied too: leaving one out would shift the record numbers after it, and with
  // them the chart kinds.
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    auto rec = t.readRecord(r);
    if (!rec.ok()) return rec.status();
    std::string copy = o.blankRecord();
    // The specs follow the template's field order, so one index names the same field in both
    // tables; memo, found in the template, is used on the copy for that reason.
    for (int f = 0; f < int(specs.size()); ++f) {
      auto v = t.get(rec.value(), f);
      if (!v.ok()) return v.status();
      KV_RETURN_IF_ERROR(o.set(copy, f, v.value()));
    }
    auto added = o.append(copy);
    if (!added.ok()) return added.status();
    if (t.isDeleted(rec.value())) KV_RETURN_IF_ERROR(o.setDeleted(added.value(), true));
  }
  (void)t.close();
  // The chart data text.
  auto text = kv::report::chartDataText(data, QString::fromStdString(args.caption), QString::fromStdString(args.labelField), fields);
  if (!text.ok()) return text.status();
  // Only the chosen kind's row stays.
  if (args.kind != 0)
    for (uint32_t r = 1; r <= o.recordCount(); ++r)
      if (int(r) != args.kind) KV_RETURN_IF_ERROR(o.setDeleted(r, true));
  // The text into every row kept.
  ctx.msgbox("C圖表整理中,請稍後");
  const std::string stored = kv::big5::fromUtf8(text.value().toStdString());
  for (uint32_t r = 1; r <= o.recordCount(); ++r) {
    auto deleted = o.isDeleted(r);
    if (!deleted.ok()) return deleted.status();
    // The kind loop above adds deletion marks and removes none, so a row that came deleted from
    // the template gets no text, even as the chosen kind.
    if (deleted.value()) continue;
    auto rec = o.readRecord(r);
    if (!rec.ok()) return rec.status();
    std::string record = rec.value();
    KV_RETURN_IF_ERROR(o.set(record, memo, kv::Value::text(stored)));
    KV_RETURN_IF_ERROR(o.writeRecord(r, record));
  }
  KV_RETURN_IF_ERROR(o.flush());
  ctx.msgbox("C圖表整理完成");
  return std::move(out).value();
}

// The record number is checked as a kind before the table is read. A null memo is passed on as
// empty text.
kv::Status chartPictureOf(kv::Table& chartTable, uint32_t recno, const std::string& picturePath) {
  const auto kind = kv::report::chartKindOf(int(recno));
  if (!kind) return kv::Status(kv::Code::kNotFound, "沒有第 " + std::to_string(recno) + " 種圖表");
  auto v = chartTable.get(recno, "olegraph");
  if (!v.ok()) return v.status();
  const QString text = QString::fromStdString(kv::big5::toUtf8(v.value().isNull() ? std::string() : v.value().asText()));
  return kv::report::saveChartPicture(*kind, text, QString::fromStdString(picturePath));
}

}  // namespace kv::shell
