/*
 * Turns table rows into a tab-separated chart text, parses such a text back into series and
 * categories, and paints them with QPainter. saveChartPicture runs from text to PNG:
 * parseChartData, then renderChartImage, which calls drawChart on a white image. drawChart hands
 * the pie kinds to drawPie; for the others drawAxes must run first, because its Frame fixes the
 * value scale that drawBars and drawSeries plot against. Sizes derive from one unit, normally a
 * fortieth of the area's shorter side, so a chart scales with its picture.
 */
#include "reportkit/chart.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

#include "reportkit/expr.h"
#include "reportkit/fonts.h"

namespace kv::report {

namespace {

// Indexed by the kind's number minus one, so the order must follow ChartKind, which starts at 1.
const char* const kCaptions[kChartKinds] = {"剖面圖", "立體剖面圖", "長條圖", "立體長條圖", "柱狀圖", "立體柱狀圖",
                                            "圓型圖", "立體圓型圖", "折線圖", "立體折線圖", "線段圖"};

bool is3d(ChartKind k) {
  return k == ChartKind::kArea3d || k == ChartKind::kBar3d || k == ChartKind::kColumn3d || k == ChartKind::kPie3d ||
         k == ChartKind::kLine3d;
}

// A round step for an axis running to `top`.
double niceStep(double span) {
  // The logarithm below needs a positive span.
  if (span <= 0) return 1;
  // Aims at about five steps: a span of 870 gives raw 174 and mag 100, and the first factor that
  // reaches it is 2, so the step is 200.
  const double raw = span / 5;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * mag) return m * mag;
  // Reached when rounding in the logarithm leaves raw a hair above ten times mag.
  return 10 * mag;
}

// Fixed notation keeps large totals out of exponent form.
QString numberLabel(double v) { return QString::number(v, 'f', 0); }

// A value v lies at the fraction (v - lo) / (hi - lo) of the plot, measured from the left for
// horizontal bars and from the bottom otherwise.
struct Frame {
  QRectF plot;      // the value area
  double lo, hi;    // value axis
  double depth;     // the depth offset of 3D kinds (device units)
};

// Sized in pixels, not points, so that text scales with the chart's unit; the floor of 8 keeps
// small charts legible. Without a CJK family the default font stays.
QFont chartFont(double height) {
  QFont f;
  const QString cjk = cjkFamily();
  if (!cjk.isEmpty()) f.setFamilies({cjk});
  f.setPixelSize(std::max(8, int(height)));
  return f;
}

// Colours go by position, so the names must come in the order in which the series or slices were
// coloured.
void drawLegend(QPainter& p, const QRectF& box, const QStringList& names, double unit) {
  p.setFont(chartFont(unit * 1.6));
  double y = box.top();
  for (int i = 0; i < names.size(); ++i) {
    p.fillRect(QRectF(box.left(), y + unit * 0.3, unit * 1.4, unit * 1.4), chartColor(i));
    p.setPen(Qt::black);
    p.drawText(QRectF(box.left() + unit * 2, y, box.width() - unit * 2, unit * 2), Qt::AlignVCenter | Qt::AlignLeft,
               names[i].trimmed());
    y += unit * 2.4;
  }
}

// Axes, grid lines and category labels; horizontal puts categories down the
// side (the bar kinds).
Frame drawAxes(QPainter& p, const QRectF& area, const ChartData& d, bool horizontal, bool depth, double unit) {
  // Both limits start at zero, so the axis includes the zero line from which bars and areas grow,
  // even when the values run from 40 to 90.
  double lo = 0, hi = 0;
  for (const auto& s : d.values)
    for (double v : s) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  // With no values, or only zeros, the range would be empty and the divisions by hi - lo
  // undefined.
  if (hi == lo) hi = lo + 1;
  const double step = niceStep(hi - lo);
  // Widens both ends to whole steps: values from -130 to 870 give a step of 200 and an axis from
  // -200 to 1000.
  hi = std::ceil(hi / step) * step;
  lo = std::floor(lo / step) * step;
  Frame f;
  f.lo = lo;
  f.hi = hi;
  f.depth = depth ? unit * 1.5 : 0;
  const double left = horizontal ? unit * 10 : unit * 7;
  // The plot plus its depth ends at 78 percent of the area's width; the legend takes the rest. The
  // depth is also kept free at the top, since 3D shapes recede up and to the right.
  f.plot = QRectF(area.left() + left, area.top() + unit * 2 + f.depth, area.width() * 0.78 - left - f.depth,
                  area.height() - unit * 6 - f.depth);
  p.setFont(chartFont(unit * 1.4));
  p.setPen(QPen(QColor(200, 200, 200), 0));
  // Repeated adding gathers rounding error; half a step of slack still draws the line at hi but
  // none beyond it.
  for (double v = lo; v <= hi + step / 2; v += step) {
    const double t = (v - lo) / (hi - lo);
    // Set anew on each turn because the label below switches the pen to black.
    p.setPen(QPen(QColor(210, 210, 210), 0));
    if (horizontal) {
      const double x = f.plot.left() + t * f.plot.width();
      p.drawLine(QPointF(x, f.plot.top()), QPointF(x, f.plot.bottom()));
      p.setPen(Qt::black);
      p.drawText(QRectF(x - unit * 4, f.plot.bottom() + unit * 0.5, unit * 8, unit * 2), Qt::AlignHCenter | Qt::AlignTop,
                 numberLabel(v));
    } else {
      const double y = f.plot.bottom() - t * f.plot.height();
      p.drawLine(QPointF(f.plot.left(), y), QPointF(f.plot.right(), y));
      p.setPen(Qt::black);
      p.drawText(QRectF(area.left(), y - unit, left - unit * 0.6, unit * 2), Qt::AlignRight | Qt::AlignVCenter,
                 numberLabel(v));
    }
  }
  // Drawn after the grid lines so that the black axes lie over the grey.
  p.setPen(QPen(Qt::black, 0));
  p.drawLine(f.plot.bottomLeft(), f.plot.bottomRight());
  p.drawLine(f.plot.bottomLeft(), f.plot.topLeft());
  const int n = int(d.labels.size());
  for (int i = 0; i < n; ++i) {
    if (horizontal) {
      const double h = f.plot.height() / n;
      // Labels are stored with their trailing blanks, which would push right-aligned text away
      // from the axis.
      p.drawText(QRectF(area.left(), f.plot.top() + i * h, left - unit * 0.6, h), Qt::AlignRight | Qt::AlignVCenter,
                 d.labels[i].trimmed());
    } else {
      const double w = f.plot.width() / n;
      p.drawText(QRectF(f.plot.left() + i * w, f.plot.bottom() + unit * 0.5, w, unit * 2), Qt::AlignHCenter | Qt::AlignTop,
                 d.labels[i].trimmed());
    }
  }
  return f;
}

// A block with a receding side and top (the depth effect).
void block3d(QPainter& p, const QRectF& r, const QColor& c, double depth) {
  p.setPen(Qt::NoPen);
  if (depth > 0) {
    // Painter y grows downwards, so (depth, -depth) leads up and to the right. Top and side share
    // the slanted edge at the front's top right corner.
    QPolygonF top{r.topLeft(), r.topLeft() + QPointF(depth, -depth), r.topRight() + QPointF(depth, -depth), r.topRight()};
    QPolygonF side{r.topRight(), r.topRight() + QPointF(depth, -depth), r.bottomRight() + QPointF(depth, -depth), r.bottomRight()};
    p.setBrush(c.lighter(130));
    p.drawPolygon(top);
    p.setBrush(c.darker(140));
    p.drawPolygon(side);
  }
  p.setBrush(c);
  p.drawRect(r);
}

void drawBars(QPainter& p, const Frame& f, const ChartData& d, bool horizontal) {
  const int n = int(d.labels.size()), s = int(d.values.size());
  // The bands and bar widths below divide by both counts.
  if (n == 0 || s == 0) return;
  auto pos = [&](double v) { return (v - f.lo) / (f.hi - f.lo); };
  // Columns are painted left to right within a band, so the next column's front covers the
  // receding side of the one before.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < s; ++k) {
      const double v = i < int(d.values[k].size()) ? d.values[k][i] : 0;
      if (horizontal) {
        // Bars fill 70 percent of a band, with 15 percent free on either side: a band of 100 with
        // two series has bars at 15 to 50 and 50 to 85.
        const double band = f.plot.height() / n, h = band * 0.7 / s;
        const double y = f.plot.top() + i * band + band * 0.15 + k * h;
        const double x0 = f.plot.left() + pos(0) * f.plot.width(), x1 = f.plot.left() + pos(v) * f.plot.width();
        // Bars run from the zero line to the value; min and max order the corners, so a negative
        // value still gives a rectangle of positive width.
        block3d(p, QRectF(QPointF(std::min(x0, x1), y), QPointF(std::max(x0, x1), y + h)), chartColor(k), f.depth);
      } else {
        const double band = f.plot.width() / n, w = band * 0.7 / s;
        const double x = f.plot.left() + i * band + band * 0.15 + k * w;
        const double y0 = f.plot.bottom() - pos(0) * f.plot.height(), y1 = f.plot.bottom() - pos(v) * f.plot.height();
        block3d(p, QRectF(QPointF(x, std::min(y0, y1)), QPointF(x + w, std::max(y0, y1))), chartColor(k), f.depth);
      }
    }
}

// Area, line and segment kinds: one point per category, centred in its band.
void drawSeries(QPainter& p, const Frame& f, const ChartData& d, ChartKind kind, double unit) {
  const int n = int(d.labels.size());
  // The band divides by n, and closing an area below needs a first and a last point.
  if (n == 0) return;
  const double band = f.plot.width() / n;
  auto point = [&](int i, double v) {
    return QPointF(f.plot.left() + band * (i + 0.5), f.plot.bottom() - (v - f.lo) / (f.hi - f.lo) * f.plot.height());
  };
  // The height of value zero, which is above the plot's bottom when there are negative values: on
  // an axis from -200 to 1000 it lies a sixth of the way up.
  const double base = f.plot.bottom() - (0 - f.lo) / (f.hi - f.lo) * f.plot.height();
  const QPointF off(f.depth, -f.depth);
  // Runs backwards so that the first series is painted last and ends up in front.
  for (int k = int(d.values.size()) - 1; k >= 0; --k) {
    QPolygonF line;
    for (int i = 0; i < n; ++i) line << point(i, i < int(d.values[k].size()) ? d.values[k][i] : 0);
    const QColor c = chartColor(k);
    if (kind == ChartKind::kArea || kind == ChartKind::kArea3d) {
      QPolygonF area = line;
      // Closes the outline along the zero line, right end first, so that its edges do not cross.
      area << QPointF(line.last().x(), base) << QPointF(line.first().x(), base);
      p.setPen(Qt::NoPen);
      if (f.depth > 0) {
        // The shifted back copy and the strips joining it to the front edge come first, so the
        // front area covers what it hides.
        p.setBrush(c.darker(140));
        p.drawPolygon(area.translated(off));
        for (int i = 0; i + 1 < line.size(); ++i)
          p.drawPolygon(QPolygonF{line[i], line[i] + off, line[i + 1] + off, line[i + 1]});
      }
      p.setBrush(c);
      p.drawPolygon(area);
    } else if (kind == ChartKind::kLine3d) {
      // Each segment is swept along the depth offset into a parallelogram, giving a ribbon.
      p.setPen(QPen(c.darker(130), 0));
      p.setBrush(c);
      for (int i = 0; i + 1 < line.size(); ++i)
        p.drawPolygon(QPolygonF{line[i], line[i] + off, line[i + 1] + off, line[i + 1]});
    } else {
      p.setPen(QPen(c, unit * 0.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(line);
      if (kind == ChartKind::kSegment) {
        p.setFont(chartFont(unit * 1.3));
        for (int i = 0; i < line.size(); ++i) {
          p.setPen(Qt::NoPen);
          p.setBrush(c);
          p.drawRect(QRectF(line[i] - QPointF(unit * 0.6, unit * 0.6), QSizeF(unit * 1.2, unit * 1.2)));
          p.setPen(Qt::black);
          p.drawText(QRectF(line[i].x() - unit * 4, line[i].y() - unit * 2.8, unit * 8, unit * 2), Qt::AlignCenter,
                     numberLabel(d.values[k][i]));
        }
      }
    }
  }
}

// Draws the first series only, with negative values counted as zero, and adds its own legend,
// since slices are named by category and not by series.
void drawPie(QPainter& p, const QRectF& area, const ChartData& d, bool depth, double unit) {
  if (d.values.empty()) return;
  const auto& v = d.values[0];
  double total = 0;
  for (double x : v) total += std::max(0.0, x);
  const double size = std::min(area.width() * 0.6, area.height() * 0.85);
  const double faceHeight = depth ? size * 0.6 : size;
  const double rim = depth ? size * 0.1 : 0;
  // Centres face and rim together: an area of 1600 by 1000 gives a 3D face 850 wide and 510 high
  // with a rim of 85, starting 202.5 from the top.
  QRectF face(area.left() + unit * 2, area.top() + (area.height() - faceHeight - rim) / 2, size, faceHeight);
  // Without a positive value there are no shares to divide into, and neither pie nor legend is
  // drawn.
  if (total <= 0) return;
  auto slices = [&](const QRectF& r, bool dark) {
    // Qt measures angles in sixteenths of a degree, anticlockwise from three o'clock. Starting at
    // 90 * 16 with negative spans runs clockwise from the top; a quarter share spans -1440.
    double start = 90 * 16;
    for (int i = 0; i < int(v.size()); ++i) {
      const double span = -std::max(0.0, v[i]) / total * 360 * 16;
      p.setPen(dark ? QPen(chartColor(i).darker(150), 0) : QPen(Qt::white, 0));
      p.setBrush(dark ? chartColor(i).darker(150) : chartColor(i));
      // Rounded only for the call; start keeps the exact sum, so errors do not pile up over many
      // slices.
      p.drawPie(r, int(std::lround(start)), int(std::lround(span)));
      start += span;
    }
  };
  // Stacks dark copies from the lowest upwards, each covering most of the one below, until the
  // face goes on top.
  if (depth)
    for (double dy = rim; dy > 0; dy -= std::max(1.0, rim / 12)) slices(face.translated(0, dy), true);
  slices(face, false);
  QStringList names;
  for (int i = 0; i < int(v.size()); ++i)
    names << d.labels.value(i).trimmed() + QStringLiteral(" ") +
                 QString::number(total > 0 ? std::max(0.0, v[i]) * 100 / total : 0, 'f', 1) + QStringLiteral("%");
  drawLegend(p, QRectF(face.right() + unit * 3, area.top() + unit * 2, area.right() - face.right() - unit * 3, area.height()),
             names, unit);
}

}  // namespace

QColor chartColor(int i) {
  static const QColor colors[] = {QColor(0x33, 0x66, 0xcc), QColor(0xdc, 0x39, 0x12), QColor(0xff, 0x99, 0x00),
                                  QColor(0x10, 0x96, 0x18), QColor(0x99, 0x00, 0x99), QColor(0x00, 0x99, 0xc6),
                                  QColor(0xdd, 0x44, 0x77), QColor(0x66, 0xaa, 0x00), QColor(0xb8, 0x2e, 0x2e),
                                  QColor(0x31, 0x63, 0x95)};
  // Repeats after ten colours, so index 10 looks like index 0.
  return colors[std::abs(i) % 10];
}

QString chartTypeName(ChartKind kind) {
  static const char* const names[kChartKinds] = {"area", "area3d", "bar",  "bar3d",  "column", "column3d",
                                                 "pie",  "pie3d",  "line", "line3d", "segment"};
  // The kind must lie within 1 to 11, which chartKindOf ensures for record numbers.
  return QString::fromLatin1(names[int(kind) - 1]);
}

QString chartCaption(ChartKind kind) { return QString::fromUtf8(kCaptions[int(kind) - 1]); }

std::optional<ChartKind> chartKindOf(int recordNumber) {
  // The cast itself would accept any number, and the name tables are indexed with the result.
  if (recordNumber < 1 || recordNumber > kChartKinds) return std::nullopt;
  return ChartKind(recordNumber);
}

kv::Result<QString> chartDataText(const RowSource& rows, const QString& caption, const QString& labelField,
                                  const QStringList& seriesFields) {
  const int label = rows.fieldIndex(labelField.trimmed());
  if (label < 0) return kv::Status(kv::Code::kNotFound, "圖表的資料沒有欄位 " + labelField.toStdString());
  std::vector<int> fields;
  for (const QString& name : seriesFields) {
    const int f = rows.fieldIndex(name.trimmed());
    if (f < 0) return kv::Status(kv::Code::kNotFound, "圖表的資料沒有欄位 " + name.trimmed().toStdString());
    fields.push_back(f);
  }
  // parseChartData reads as many value columns as this line names; a caption that itself holds a
  // TAB names several.
  QString out = QStringLiteral(" \t") + caption + QStringLiteral("\r\n");
  for (int r = 0; r < rows.rowCount(); ++r) {
    out += displayText(rows.value(r, label));
    for (int f : fields) {
      const double v = rows.value(r, f).toDouble();
      // The integer type prints plain digits: 1234567.5 becomes 1234568, not an exponent form.
      out += QLatin1Char('\t') + QString::number(qint64(std::round(v)));  // halves away from zero
    }
    out += QStringLiteral("\r\n");
  }
  return out;
}

kv::Result<ChartData> parseChartData(const QString& text) {
  ChartData d;
  QStringList lines = text.split(QStringLiteral("\r\n"));
  // The closing CR LF leaves one empty piece after the split, which is no line. An empty line
  // elsewhere is refused below.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.isEmpty() || !lines[0].contains('\t'))
    return kv::Status(kv::Code::kInvalid, "圖表資料沒有標題列");
  d.series = lines[0].split('\t').mid(1);
  d.values.assign(d.series.size(), {});
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split('\t');
    if (f.size() < 2) return kv::Status(kv::Code::kInvalid, "圖表資料第 " + std::to_string(i + 1) + " 行沒有數值");
    d.labels << f[0];
    // Every series gets one entry per line, so all stay as long as the labels. A missing or
    // unreadable value becomes 0, and fields beyond the captions are dropped.
    for (qsizetype k = 0; k < d.series.size(); ++k) d.values[k].push_back(f.value(k + 1).trimmed().toDouble());
  }
  return d;
}

void drawChart(QPainter& p, const QRectF& area, ChartKind kind, const ChartData& d) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);  // flat fills keep their exact colour
  // 1600 by 1000 gives a unit of 25; below 160 on the shorter side it stays at 4.
  const double unit = std::max(4.0, std::min(area.width(), area.height()) / 40);
  if (kind == ChartKind::kPie || kind == ChartKind::kPie3d) {
    drawPie(p, area, d, kind == ChartKind::kPie3d, unit);
  } else {
    const bool horizontal = kind == ChartKind::kBar || kind == ChartKind::kBar3d;
    const Frame f = drawAxes(p, area, d, horizontal, is3d(kind), unit);
    if (kind == ChartKind::kBar || kind == ChartKind::kBar3d || kind == ChartKind::kColumn || kind == ChartKind::kColumn3d)
      drawBars(p, f, d, horizontal);
    else
      drawSeries(p, f, d, kind, unit);
    drawLegend(p, QRectF(f.plot.right() + f.depth + unit * 2, area.top() + unit * 2, area.right() - f.plot.right() - f.depth - unit * 2,
                         area.height()),
               d.series, unit);
  }
  p.restore();
}

QImage renderChartImage(ChartKind kind, const ChartData& data, const QSize& size) {
  QImage img(size, QImage::Format_RGB32);
  // A new QImage holds undefined pixels until it is filled.
  img.fill(Qt::white);
  QPainter p(&img);
  drawChart(p, QRectF(QPointF(0, 0), QSizeF(size)), kind, data);
  return img;
}

kv::Status saveChartPicture(ChartKind kind, const QString& dataText, const QString& path, const QSize& size) {
  auto data = parseChartData(dataText);
  if (!data.ok()) return data.status();
  const QImage img = renderChartImage(kind, data.value(), size);
  // The format is named explicitly, so the path's extension does not choose it.
  if (!img.save(path, "PNG")) return kv::Status(kv::Code::kIoError, "無法寫入 " + path.toStdString());
  return kv::Status::Ok();
}

}  // namespace kv::report
