// setprinter's rows for a printer set up by hand: labels in order, the
// divided paper rows, margins and the blanks where Qt has no value.
#include <gtest/gtest.h>

#include <QPageLayout>
#include <QPrinter>

#include "reportkit/page_setup_values.h"
#include "reportkit/reportkit_util.h"

namespace kv::report {
namespace {

TEST(PageSetupValues, RowsOfAnA4LandscapePrinter) {
  testing::ensureApp();
  QPrinter printer(QPrinter::HighResolution);
  // PDF output lets the test run on a machine without a printer.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(testing::scratchDir(QStringLiteral("setup")) + QStringLiteral("/x.pdf"));
  // The margins are given as left, top, right, bottom; four different values show up any that are
  // swapped.
  ASSERT_TRUE(printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                                QMarginsF(10, 20, 30, 40), QPageLayout::Millimeter)));
  printer.setCopyCount(2);
  const auto rows = pageSetupRows(printer);
  // Must stop the test on a mismatch, since the rows are indexed up to 28 below.
  ASSERT_EQ(rows.size(), 29u);
  // The units differ by row: the 297 mm side is 2970.00, but the 10 mm margin is 1000.00. Rows 0
  // and 1 follow the landscape turn, while 16 and 17 describe the upright sheet, with its width as
  // 210.00.
  const struct {
    int row;
    const char* src;
    const char* name;
    const char* value;  // nullptr: not checked
  } expect[] = {
      {0, "PAGESETUPDLG", "紙張寬(Paper width)", "2970.00"},  // landscape: the paper as it lies, / 10
      {1, "PAGESETUPDLG", "紙張高(Paper height)", "2100.00"},
      {6, "PAGESETUPDLG", "左邊界(Margin left)", "1000.00"},
      {7, "PAGESETUPDLG", "上編界(Margin top)", "2000.00"},
      {8, "PAGESETUPDLG", "右編界(Margin right)", "3000.00"},
      {9, "PAGESETUPDLG", "下編界(Margin bottom)", "4000.00"},
      {10, "DEVMODE", "印表機名稱(Device name)", nullptr},
      {11, "DEVMODE", "紙張名稱(Form name)", "A4"},
      {12, "DEVMODE", "驅動程式版本(Driver version)", ""},
      {14, "DEVMODE", "方向性(Orientation)", "2.00"},
      {15, "DEVMODE", "頁號(Paper size)", "9.00"},
      {16, "DEVMODE", "紙張長(Paper length)", "2970.00"},
      {17, "DEVMODE", "紙張寬(Paper width)", "210.00"},
      {19, "DEVMODE", "列印份數(Copies)", "2.00"},
      {24, "DEVMODE", "Ditherting type", ""},
      {25, "DEVNAMES", "驅動程式(Device driver name)", ""},
      {28, "DEVNAMES", "預設印表機(The printer is default)", nullptr},
  };
  for (const auto& e : expect) {
    EXPECT_EQ(rows[e.row].src, QString::fromLatin1(e.src)) << e.row;
    EXPECT_EQ(rows[e.row].name, QString::fromUtf8(e.name)) << e.row;
    // An empty string demands a blank value, whereas nullptr skips the check.
    if (e.value) EXPECT_EQ(rows[e.row].value, QString::fromUtf8(e.value)) << e.row;
  }
  for (const auto& r : rows) {
    // size() counts UTF-16 units, so a Chinese character in a label counts as one, not as its
    // three UTF-8 bytes.
    EXPECT_LE(r.src.size(), 20);
    EXPECT_LE(r.name.size(), 40);
  }
}

}  // namespace
}  // namespace kv::report
