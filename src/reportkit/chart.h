// Charts drawn from a table of values: the sales ranking's chart, in the
// eleven kinds its chart choice offers, drawn by us with QPainter (no chart
// server).
//
// The chart data text is what the chart maker (Gengraph) builds from the
// rows and what a chart template row holds: lines ended by CR LF, fields
// separated by TAB; the first line a blank, TAB and the series captions;
// then one line per category: its label and one whole-number value per
// series.  drawChart() reads that text; a picture of the chart goes into the
// page model as a PictureItem (saveChartPicture) or onto any painter.
//
// The "立體" (three-dimensional) kinds are drawn in two dimensions with a
// depth effect: each bar, area or line gets a receding side and top, a pie
// a rim below its face.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/status.h"
#include "reportkit/row_source.h"

class QPainter;

namespace kv::report {

// The record numbers of the chart templates, in the order of the captions.
enum class ChartKind {
  kArea = 1,   // 剖面圖
  kArea3d,     // 立體剖面圖
  kBar,        // 長條圖 (horizontal bars)
  kBar3d,      // 立體長條圖
  kColumn,     // 柱狀圖 (vertical bars)
  kColumn3d,   // 立體柱狀圖
  kPie,        // 圓型圖 (first series)
  kPie3d,      // 立體圓型圖
  kLine,       // 折線圖
  kLine3d,     // 立體折線圖
  kSegment,    // 線段圖 (points joined by segments, values marked)
};
constexpr int kChartKinds = 11;

// The caption of a kind as the chart choice shows it ("剖面圖" ...) and the
// kind of a template row's number (1..11).
QString chartCaption(ChartKind kind);
std::optional<ChartKind> chartKindOf(int recordNumber);
// The drawing a kind makes, as a template row's `charttype` names it
// ("area", "area3d", "bar", "bar3d", "column", "column3d", "pie", "pie3d",
// "line", "line3d", "segment").
QString chartTypeName(ChartKind kind);

struct ChartData {
  QStringList series;  // captions of the value columns
  QStringList labels;  // categories, as stored (trailing blanks kept)
  std::vector<std::vector<double>> values;  // [series][category]
};

// The chart data text of rows: `labelField` a text field, `seriesFields`
// the value fields; each value rounded to a whole number (halves away from
// zero).  One caption heads the first value column.
kv::Result<QString> chartDataText(const RowSource& rows, const QString& caption, const QString& labelField,
                                  const QStringList& seriesFields);
// Reads a chart data text; malformed lines (no TAB) are an error.
kv::Result<ChartData> parseChartData(const QString& text);

// Draws the chart into `area` (device units of the painter).
void drawChart(QPainter& painter, const QRectF& area, ChartKind kind, const ChartData& data);
// The chart as a picture on white.
QImage renderChartImage(ChartKind kind, const ChartData& data, const QSize& size);
// Writes the chart of a data text as a PNG picture (for a picture element of
// a layout).
kv::Status saveChartPicture(ChartKind kind, const QString& dataText, const QString& path,
                            const QSize& size = QSize(1600, 1000));

// The colour of series (or pie slice) i.
QColor chartColor(int i);

}  // namespace kv::report
