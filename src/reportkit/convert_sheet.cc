// The page model as a spreadsheet: the text grid into cells.
#include <cmath>

#include "reportkit/convert.h"
#include "reportkit/fonts.h"
#include "reportkit/workbook.h"

namespace kv::report {

namespace {
// Millimetres per character unit of a spreadsheet column (the default
// column of 8.43 units is about 17 mm wide).
constexpr double kMmPerColumnUnit = 2.0;

CellStyle::HAlign halignOf(Qt::Alignment a) {
  if (a & Qt::AlignRight) return CellStyle::HAlign::kRight;
  if (a & Qt::AlignHCenter) return CellStyle::HAlign::kCenter;
  return CellStyle::HAlign::kLeft;
}
}  // namespace

kv::Status writeXlsx(const Document& doc, const QString& path, PageRange range) {
  const TextGrid grid = buildTextGrid(doc, range);
  Sheet sheet;
  sheet.setGridlines(false);
  for (size_t c = 0; c < grid.widths.size(); ++c)
    sheet.setColumnWidth(int(c) + 1, std::max(1.0, std::round(grid.widths[c] / kMmPerColumnUnit * 100) / 100));
  int row = 0;
  for (const auto& page : grid.pages) {
    if (row > 0) sheet.addPageBreak(row + 1);
    for (const auto& r : page.rows) {
      ++row;
      for (const auto& [col, text] : r.cells) {
        Cell& cell = sheet.at(row, col + 1);
        QString joined = text->text;
        if (cell.value.isValid()) joined = cell.value.toString() + QLatin1Char(' ') + joined;  // two texts in one column
        CellFont font;
        font.family = fontFamilies(text->font).value(0);
        font.size = text->font.size;
        font.bold = text->font.bold;
        font.italic = text->font.italic;
        cell.style.font = font;
        cell.style.halign = halignOf(text->align);
        const auto number = numberInText(joined);
        cell.value = number ? QVariant(*number) : QVariant(joined);
        if (!number) cell.style.asText = true;
      }
    }
  }
  return saveXlsx(sheet, path);
}

}  // namespace kv::report
