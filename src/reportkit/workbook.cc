/*
 * Looks up cells and column widths of a Sheet and writes the sheet out through libxlsxwriter.
 * saveXlsx() opens a workbook, sets gridlines and widths, writes the cells row by row in map
 * order, adds the page breaks and closes the workbook, which is when the file is put together.
 * Cell looks pass through a cache of formats that belong to the workbook, so the cache must not be
 * used after the close.
 */
#include "reportkit/workbook.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace kv::report {

const Cell* Sheet::find(int row, int col) const {
  auto it = cells_.find({row, col});
  return it == cells_.end() ? nullptr : &it->second;
}

std::optional<double> Sheet::columnWidth(int col) const {
  auto it = widths_.find(col);
  if (it == widths_.end()) return std::nullopt;
  return it->second;
}

namespace {

// One libxlsxwriter format per distinct (style, is-date) pair.
class Formats {
 public:
  explicit Formats(lxw_workbook* wb) : wb_(wb) {}

  // The date flag is part of the key because it changes the number format: the same style on a
  // date and on a number needs two formats. The search is linear, which suits a sheet with few
  // distinct styles.
  lxw_format* get(const CellStyle& s, bool date) {
    for (auto& e : cache_)
      if (e.date == date && e.style == s) return e.format;
    lxw_format* f = workbook_add_format(wb_);
    if (s.font) {
      if (!s.font->family.isEmpty()) format_set_font_name(f, s.font->family.toUtf8().constData());
      if (s.font->size > 0) format_set_font_size(f, s.font->size);
      if (s.font->bold) format_set_bold(f);
      if (s.font->italic) format_set_italic(f);
    }
    // Medium is tested first, so it wins: thin = kLeft | kTop with medium = kTop gives a thin left
    // and a medium top line.
    auto side = [&](unsigned bit) -> uint8_t {
      if (s.medium & bit) return LXW_BORDER_MEDIUM;
      if (s.thin & bit) return LXW_BORDER_THIN;
      return LXW_BORDER_NONE;
    };
    if (uint8_t b = side(kLeft)) format_set_left(f, b);
    if (uint8_t b = side(kRight)) format_set_right(f, b);
    if (uint8_t b = side(kTop)) format_set_top(f, b);
    if (uint8_t b = side(kBottom)) format_set_bottom(f, b);
    if (s.wrap) format_set_text_wrap(f);
    if (s.alignTop) format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
    switch (s.halign) {
      case CellStyle::HAlign::kLeft: format_set_align(f, LXW_ALIGN_LEFT); break;
      case CellStyle::HAlign::kCenter: format_set_align(f, LXW_ALIGN_CENTER); break;
      case CellStyle::HAlign::kRight: format_set_align(f, LXW_ALIGN_RIGHT); break;
      case CellStyle::HAlign::kDefault: break;
    }
    // The date format goes before asText, so a date cell marked as text still shows as a date.
    if (date) format_set_num_format(f, "yyyy/mm/dd");
    else if (s.asText) format_set_num_format(f, "@");
    cache_.push_back({s, date, f});
    return f;
  }

 private:
  struct Entry {
    CellStyle style;
    bool date;
    lxw_format* format;
  };
  lxw_workbook* wb_;
  std::vector<Entry> cache_;
};

kv::Status fail(const QString& path, const QString& why) {
  return kv::Status(kv::Code::kIoError, ("無法寫入 " + path + ":" + why).toStdString());
}

}  // namespace

kv::Status saveXlsx(const Sheet& sheet, const QString& path, const QString& sheetName) {
  const QFileInfo info(path);
  if (!info.absoluteDir().exists()) return fail(path, QStringLiteral("資料夾不存在"));
  const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
  lxw_workbook* wb = workbook_new(file.constData());
  if (!wb) return fail(path, QStringLiteral("無法建立活頁簿"));
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName.toUtf8().constData());
  if (!ws) {
    // Closing is also what frees the workbook, so this early return needs it too.
    workbook_close(wb);
    return fail(path, QStringLiteral("無法加入工作表"));
  }
  Formats formats(wb);
  worksheet_gridlines(ws, sheet.gridlines() ? LXW_SHOW_ALL_GRIDLINES : LXW_HIDE_ALL_GRIDLINES);
  for (const auto& [col, width] : sheet.columnWidths())
    if (col >= 1) worksheet_set_column(ws, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr);
  lxw_error err = LXW_NO_ERROR;
  for (const auto& [pos, cell] : sheet.cells()) {
    // The sheet counts from 1 and the library from 0: (1, 1) becomes (0, 0). A cell at row or
    // column 0 has no place and is skipped, as the unsigned types would wrap it to a huge index.
    if (pos.first < 1 || pos.second < 1) continue;
    const lxw_row_t r = lxw_row_t(pos.first - 1);
    const lxw_col_t c = lxw_col_t(pos.second - 1);
    const QVariant& v = cell.value;
    lxw_error e = LXW_NO_ERROR;
    // A blank cell is still written with its format, so borders around empty cells survive.
    if (!v.isValid() || v.isNull()) {
      e = worksheet_write_blank(ws, r, c, formats.get(cell.style, false));
    } else if (v.metaType().id() == QMetaType::QDate) {
      const QDate d = v.toDate();
      lxw_datetime dt = {d.year(), d.month(), d.day(), 0, 0, 0};
      e = worksheet_write_datetime(ws, r, c, &dt, formats.get(cell.style, true));
    } else if (v.metaType().id() == QMetaType::QString) {
      const QString s = v.toString();
      e = s.isEmpty() ? worksheet_write_blank(ws, r, c, formats.get(cell.style, false))
                      : worksheet_write_string(ws, r, c, s.toUtf8().constData(), formats.get(cell.style, false));
    } else {
      e = worksheet_write_number(ws, r, c, v.toDouble(), formats.get(cell.style, false));
    }
    // The first error is kept and the loop goes on, so the remaining cells are still written
    // although the call reports a failure in the end.
    if (e != LXW_NO_ERROR && err == LXW_NO_ERROR) err = e;
  }
  std::vector<lxw_row_t> breaks;
  // A break above row 5 is passed as 4, the row it follows. Row 1 would give 0, which ends the
  // list for the library, so it is left out here and 0 is appended last.
  for (int row : sheet.pageBreaks())
    if (row > 1) breaks.push_back(lxw_row_t(row - 1));
  if (!breaks.empty()) {
    breaks.push_back(0);
    worksheet_set_h_pagebreaks(ws, breaks.data());
  }
  // Closed before either error is returned, so the workbook is freed on both paths.
  const lxw_error closed = workbook_close(wb);
  if (err != LXW_NO_ERROR) return fail(path, QString::fromUtf8(lxw_strerror(err)));
  if (closed != LXW_NO_ERROR) return fail(path, QString::fromUtf8(lxw_strerror(closed)));
  return kv::Status::Ok();
}

}  // namespace kv::report
