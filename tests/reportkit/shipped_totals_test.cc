// Every shipped layout that sums a column: the total it prints is the sum of
// the figures its lines print.  Each layout runs over three rows whose summed
// figures carry more decimals than any column shows (1.2345), once with no
// decimals shown and once with two, so a total of the unrounded figures
// prints a different last digit from the lines' sum.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "engine/decimal.h"
#include "reportkit/expr.h"
#include "reportkit/layout_walk_util.h"
#include "reportkit/reportkit_util.h"

namespace kv::report {
namespace {

using testing::ensureApp;
using testing::namesIn;
using testing::namesOf;

bool same(double a, double b) { return std::abs(a - b) < 0.01; }

// The number a printed text ends with ("1,234.50", "金額總計: 12"), if any.
std::optional<Decimal> trailingNumber(const QString& text, bool wholeText) {
  static const QRegularExpression number(QStringLiteral("(-?[0-9][0-9,]*(?:\\.[0-9]+)?)$"));
  const QString t = text.trimmed();
  const auto m = number.match(t);
  if (!m.hasMatch() || (wholeText && m.capturedStart() != 0)) return std::nullopt;
  return Decimal::parse(m.captured(1).remove(QLatin1Char(',')).toStdString());
}

struct Column {
  const Element* summary;  // the summary field that prints a sum total
  std::vector<const Element*> lines;  // the detail fields of its column
};

// The summary fields that print a sum total, each with the detail fields
// that end where it ends (the columns are right-aligned).
std::vector<Column> summedColumns(const Layout& l) {
  QStringList sums;
  for (const Total& t : l.totals)
    if (t.kind == Total::Kind::kSum) sums << t.name.toLower();
  std::vector<Column> out;
  if (!l.summary || !l.detail) return out;
  for (const Element& s : l.summary->elements) {
    if (s.kind != ElementKind::kField) continue;
    bool printsSum = false;
    for (const QString& n : namesIn(s.expr)) printsSum = printsSum || sums.contains(n.toLower());
    if (!printsSum) continue;
    Column c{&s, {}};
    for (const Element& d : l.detail->elements)
      if (d.kind == ElementKind::kField && same(d.x + d.w, s.x + s.w)) c.lines.push_back(&d);
    out.push_back(c);
  }
  return out;
}

TEST(ShippedTotals, EachSumPrintsTheSumOfItsPrintedLines) {
  ensureApp();
  const QDir dir(QStringLiteral(KV_SOURCE_DIR "/rpt"));
  int summed = 0;
  for (const QString& f : dir.entryList({QStringLiteral("*.rpt")}, QDir::Files, QDir::Name)) {
    SCOPED_TRACE(f.toStdString());
    auto layout = loadLayout(dir.filePath(f));
    ASSERT_TRUE(layout.ok()) << layout.status().message();
    const std::vector<Column> columns = summedColumns(*layout);
    if (columns.empty()) continue;
    ++summed;
    // Figures for what the totals add, something for what decides whether a
    // line prints, nothing for the rest.
    QStringList summedNames, conditionNames;
    for (const Total& t : layout->totals) summedNames << namesIn(t.expr);
    for (const Element& e : layout->detail->elements) conditionNames << namesIn(e.when);
    QStringList fields;
    for (const QString& n : namesOf(*layout)) {
      const bool isTotal = std::any_of(layout->totals.begin(), layout->totals.end(),
                                       [&](const Total& t) { return t.name.compare(n, Qt::CaseInsensitive) == 0; });
      if (!isTotal && !n.startsWith(QLatin1Char('_')) && n.compare(QStringLiteral("nTotpage"), Qt::CaseInsensitive) &&
          !n.endsWith(QStringLiteral("dec"), Qt::CaseInsensitive))
        fields << n;
    }
    MemoryRowSource rows(fields);
    std::vector<QVariant> row;
    for (const QString& n : fields) {
      if (summedNames.contains(n, Qt::CaseInsensitive)) row.push_back(numberVariant(*Decimal::parse("1.2345")));
      else if (conditionNames.contains(n, Qt::CaseInsensitive)) row.push_back(QStringLiteral("X"));
      else row.push_back(QVariant());
    }
    for (int i = 0; i < 3; ++i) rows.addRow(row);
    for (const char* decimals : {"0", "2"}) {
      SCOPED_TRACE(decimals);
      Variables vars;
      for (const char* v : {"cQtydec", "cPridec", "cAmodec"}) vars.set(QString::fromLatin1(v), QString::fromLatin1(decimals));
      auto doc = renderWithPageTotal(*layout, rows, vars);
      ASSERT_TRUE(doc.ok()) << doc.status().message();
      ASSERT_EQ(doc->pages.size(), 1u);
      const Page& page = doc->pages.front();
      for (const Column& c : columns) {
        SCOPED_TRACE(c.summary->line);
        std::optional<Decimal> printedTotal;
        double totalY = 0;
        for (const PageItem& item : page.items) {
          const auto* t = std::get_if<TextItem>(&item);
          if (!t || !same(t->rect.x(), layout->left + c.summary->x) || !same(t->rect.width(), c.summary->w)) continue;
          if (t->rect.y() < totalY) continue;
          printedTotal = trailingNumber(t->text, false);
          totalY = t->rect.y();
        }
        ASSERT_TRUE(printedTotal.has_value());
        Decimal linesSum;
        int lines = 0;
        for (const PageItem& item : page.items) {
          const auto* t = std::get_if<TextItem>(&item);
          if (!t || t->rect.y() >= totalY) continue;
          const bool inColumn = std::any_of(c.lines.begin(), c.lines.end(), [&](const Element* d) {
            return same(t->rect.x(), layout->left + d->x) && same(t->rect.width(), d->w);
          });
          const std::optional<Decimal> n = inColumn ? trailingNumber(t->text, true) : std::nullopt;
          if (!n) continue;
          linesSum = linesSum + *n;
          ++lines;
        }
        EXPECT_EQ(lines, 3);
        EXPECT_TRUE(*printedTotal == linesSum) << "total " << printedTotal->toString() << ", lines " << linesSum.toString();
      }
    }
  }
  EXPECT_GE(summed, 7);  // the layouts with sum totals were all found
}

}  // namespace
}  // namespace kv::report
