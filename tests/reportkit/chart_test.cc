// Charts from a table of values: the chart data text of the rows, and each
// of the eleven kinds drawn so that the values show (bar lengths in
// proportion, every kind a picture of its own).
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "reportkit/chart.h"
#include "reportkit/reportkit_util.h"

namespace kv::report {
namespace {

const QString kRanking = QStringLiteral(" \t銷貨額\r\nS001      \t300\r\nS002      \t200\r\nS003      \t100\r\n");

int countColour(const QImage& img, const QRect& r, const QColor& c) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixelColor(x, y) == c) ++n;
  return n;
}

TEST(Chart, DataTextOfTheRowsRoundsValuesAndKeepsLabelsAsStored) {
  MemoryRowSource rows({QStringLiteral("salesno"), QStringLiteral("saleprice")});
  rows.addRow({QStringLiteral("A"), 10.4});
  rows.addRow({QStringLiteral("B"), 20.5});
  rows.addRow({QStringLiteral("C"), 7});
  auto text = chartDataText(rows, QStringLiteral("銷貨額"), QStringLiteral("salesno"), {QStringLiteral("saleprice")});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), QStringLiteral(" \t銷貨額\r\nA\t10\r\nB\t21\r\nC\t7\r\n"));
  MemoryRowSource padded({QStringLiteral("code"), QStringLiteral("a"), QStringLiteral("b")});
  padded.addRow({QStringLiteral("X  "), -2.5, 0.49});
  EXPECT_EQ(chartDataText(padded, QStringLiteral("額"), QStringLiteral("code"), {QStringLiteral("a"), QStringLiteral(" b")}).value(),
            QStringLiteral(" \t額\r\nX  \t-3\t0\r\n"));
  EXPECT_FALSE(chartDataText(rows, QStringLiteral("x"), QStringLiteral("nosuch"), {QStringLiteral("saleprice")}).ok());

  auto data = parseChartData(kRanking);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->series, QStringList{QStringLiteral("銷貨額")});
  EXPECT_EQ(data->labels.size(), 3);
  EXPECT_EQ(data->labels[0], QStringLiteral("S001      "));
  EXPECT_EQ(data->values[0], (std::vector<double>{300, 200, 100}));
  EXPECT_FALSE(parseChartData(QStringLiteral("no tabs here")).ok());
  EXPECT_FALSE(parseChartData(QStringLiteral(" \tx\r\nlabel-only\r\n")).ok());
}

TEST(Chart, EveryKindDrawsAPictureOfItsOwn) {
  testing::ensureApp();
  const ChartData data = parseChartData(kRanking).value();
  std::set<QByteArray> pictures;
  for (int k = 1; k <= kChartKinds; ++k) {
    const ChartKind kind = *chartKindOf(k);
    const QImage img = renderChartImage(kind, data, QSize(800, 500));
    // The series colour covers part of the picture.
    const int coloured = countColour(img, img.rect(), chartColor(0)) +
                         countColour(img, img.rect(), chartColor(1)) + countColour(img, img.rect(), chartColor(2));
    EXPECT_GT(coloured, 800) << chartCaption(kind).toStdString();
    pictures.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()));
  }
  EXPECT_EQ(pictures.size(), size_t(kChartKinds));
  EXPECT_EQ(chartCaption(ChartKind::kArea), QStringLiteral("剖面圖"));
  EXPECT_EQ(chartCaption(ChartKind::kSegment), QStringLiteral("線段圖"));
  EXPECT_FALSE(chartKindOf(0).has_value());
  EXPECT_FALSE(chartKindOf(12).has_value());
}

TEST(Chart, ColumnsAndBarsAreInProportionToTheValues) {
  testing::ensureApp();
  const ChartData data = parseChartData(kRanking).value();
  for (ChartKind kind : {ChartKind::kColumn, ChartKind::kBar, ChartKind::kColumn3d}) {
    const QImage img = renderChartImage(kind, data, QSize(900, 600));
    // The bar of each category, found by its colour in the plot: lengths 3 : 2 : 1.
    std::vector<int> lengths;
    const bool horizontal = kind == ChartKind::kBar;
    std::vector<int> perLine(horizontal ? img.height() : img.width(), 0);
    // The plot takes the left part of the picture, the legend the right.
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width() * 4 / 5; ++x)
        if (img.pixelColor(x, y) == chartColor(0)) ++perLine[horizontal ? y : x];
    // Group adjacent lines with colour into bars; take each bar's longest line.
    int current = 0;
    for (int v : perLine) {
      if (v > 0) current = std::max(current, v);
      else if (current > 0) {
        lengths.push_back(current);
        current = 0;
      }
    }
    if (current > 0) lengths.push_back(current);
    ASSERT_EQ(lengths.size(), 3u) << int(kind);
    // In the order of the categories: left to right, top to bottom.
    ASSERT_TRUE(lengths[0] > lengths[1] && lengths[1] > lengths[2]) << int(kind);
    EXPECT_NEAR(double(lengths[0]) / lengths[2], 3.0, 0.1) << int(kind);
    EXPECT_NEAR(double(lengths[1]) / lengths[2], 2.0, 0.1) << int(kind);
  }
}

TEST(Chart, PictureFileForALayout) {
  testing::ensureApp();
  const QString path = testing::scratchDir(QStringLiteral("chart")) + QStringLiteral("/chart.png");
  ASSERT_TRUE(saveChartPicture(ChartKind::kPie3d, kRanking, path, QSize(400, 300)).ok());
  const QImage img(path);
  EXPECT_EQ(img.size(), QSize(400, 300));
  EXPECT_FALSE(saveChartPicture(ChartKind::kPie, QStringLiteral("bad"), path).ok());
}

}  // namespace
}  // namespace kv::report
