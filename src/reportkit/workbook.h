// An in-memory spreadsheet and its saving as an .xlsx workbook.
//
// A Sheet holds cells by 1-based row and column with their value and look
// (font, borders, wrapping, alignment), column widths, page breaks and the
// gridline choice.  The page-model converter (convert.h) and the shell's
// spreadsheet list (shell/xls_list.h) fill one and save it with saveXlsx(),
// which writes the workbook through libxlsxwriter.  No spreadsheet program
// is needed to write it; the desktop's one opens the file afterwards.
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/status.h"

namespace kv::report {

enum BorderSide : unsigned { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

struct CellFont {
  QString family;  // empty: the spreadsheet's default
  double size = 11;
  bool bold = false;
  bool italic = false;
  bool operator==(const CellFont&) const = default;
};

struct CellStyle {
  std::optional<CellFont> font;  // nullopt: the default font
  unsigned thin = 0;    // BorderSide bits drawn with thin lines
  unsigned medium = 0;  // BorderSide bits drawn with medium lines (win over thin)
  bool wrap = false;
  bool alignTop = false;
  enum class HAlign { kDefault, kLeft, kCenter, kRight } halign = HAlign::kDefault;
  bool asText = false;  // the cell's number format is text ("@")
  bool operator==(const CellStyle&) const = default;
};

struct Cell {
  // QString, a number (double/int), QDate, or invalid for an empty cell
  // that keeps its style.
  QVariant value;
  CellStyle style;
};

class Sheet {
 public:
  // The cell at (row, col), created empty when missing.  1-based.
  Cell& at(int row, int col) { return cells_[{row, col}]; }
  const Cell* find(int row, int col) const;
  const std::map<std::pair<int, int>, Cell>& cells() const { return cells_; }

  // Width in the spreadsheet's character units.
  void setColumnWidth(int col, double width) { widths_[col] = width; }
  std::optional<double> columnWidth(int col) const;
  const std::map<int, double>& columnWidths() const { return widths_; }

  // A page break above `row`.
  void addPageBreak(int row) { breaks_.push_back(row); }
  const std::vector<int>& pageBreaks() const { return breaks_; }

  void setGridlines(bool shown) { gridlines_ = shown; }
  bool gridlines() const { return gridlines_; }

  int lastRow() const { return cells_.empty() ? 0 : cells_.rbegin()->first.first; }

 private:
  std::map<std::pair<int, int>, Cell> cells_;  // (row, col)
  std::map<int, double> widths_;
  std::vector<int> breaks_;
  bool gridlines_ = true;
};

// Writes the sheet as the only worksheet of a new .xlsx file at `path`
// (overwritten).  Dates are shown "yyyy/mm/dd".  A failure names the file
// and the reason.
kv::Status saveXlsx(const Sheet& sheet, const QString& path, const QString& sheetName = QStringLiteral("Sheet1"));

}  // namespace kv::report
