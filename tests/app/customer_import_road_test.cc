// The customer import on a fresh installation, as a user meets it: the
// program started on an empty folder, 客戶匯入處理 (8, 11) chosen from the
// menus, CSV chosen, the file name and the field map typed, "匯入" pressed;
// the customers are in the customer table, and a name the table lacks is
// refused when its box is left; a long run shows a progress bar, and Escape
// on it cancels the run.
#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>

#include "admin/gui_util.h"
#include "app/app_util.h"
#include "app/run_util.h"
#include "customers/customer_import_form.h"
#include "engine/big5.h"
#include "framework/controls.h"

namespace kv {
namespace {

using admin::testing::whenShown;

void retype(QLineEdit* box, const QString& text) {
  box->setFocus(Qt::OtherFocusReason);
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Delete);
  QTest::keyClicks(box, text);
}

TEST(CustomerImportRoad, TheMenuItemOpensTheImportWhichStoresACsvFile) {
  apptest::app("app_customer_import_road_test");
  apptest::ProgramStarts run("customer_import");
  const std::string csv = run.folder() + "/new customers.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    out << "ctmno,ctmname,tel1\r\n"
        << "C101,\"" << big5::fromUtf8("林\"\"美\"\"麗") << "\",02-1234\r\n"
        << "C102," << big5::fromUtf8("張三") << ",\r\n"
        << "," << big5::fromUtf8("無號") << ",\r\n";
  }
  bool opened = false;
  run.start([&](shell::RuntimeContext&, shell::MenuBar& menus) {
    whenShown<customers::CustomerImportForm>([&](customers::CustomerImportForm& f) {
      opened = true;
      EXPECT_EQ(f.windowTitle(), QStringLiteral("客戶基本資料匯入"));
      EXPECT_EQ(f.fileName()->text(), QDir::homePath() + QLatin1Char('/'));
      EXPECT_EQ(f.nameBox(1)->text(), QStringLiteral("ctmno"));
      EXPECT_FALSE(f.nameBox(1)->isEnabled());
      QRadioButton* csvOption = f.fileType()->option(2);  // clicked on its round mark, at its left
      QTest::mouseClick(csvOption, Qt::LeftButton, {}, QPoint(6, csvOption->height() / 2));
      EXPECT_EQ(f.fileType()->value(), 2);
      retype(f.fileName(), QString::fromStdString(csv));

      // A name the customer table lacks keeps the focus in its box.
      retype(f.nameBox(2), QStringLiteral("nosuch"));
      apptest::leave(f.nameBox(2));
      apptest::settle();
      EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S客戶基本資料無此欄位，請重新輸入"});
      EXPECT_TRUE(f.typeBox(2)->text().isEmpty());
      retype(f.nameBox(2), QStringLiteral("ctmname"));
      apptest::leave(f.nameBox(2));
      EXPECT_EQ(f.typeBox(2)->text(), QStringLiteral("C"));
      EXPECT_EQ(f.widthBox(2)->text(), QStringLiteral("50"));
      retype(f.nameBox(3), QStringLiteral("TEL1"));
      apptest::leave(f.nameBox(3));
      EXPECT_EQ(f.widthBox(3)->text(), QStringLiteral("20"));

      run.messages.clear();
      QTest::mouseClick(f.importButton(), Qt::LeftButton);
      EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S更新完成,客戶代號空白的資料 1 筆未匯入"});  // as the message service shows it
      EXPECT_TRUE(f.isVisible());  // open for a further import
      QTest::mouseClick(f.findChild<framework::scmdbtn*>(QStringLiteral("Quitbtn")), Qt::LeftButton);
    });
    ASSERT_TRUE(apptest::chooseMenuItem(menus, 8, 11));
  });
  EXPECT_TRUE(opened) << "客戶匯入處理 did not open its window";
  const auto rows = apptest::storedRows(run.dataTable("qzctm"), {"ctmno", "ctmname", "tel1"});
  const std::vector<std::vector<std::string>> want = {{"C101", big5::fromUtf8("林\"美\"麗"), "02-1234"},
                                                      {"C102", big5::fromUtf8("張三"), ""}};
  EXPECT_EQ(rows, want);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A run long enough to show its progress bar: Escape on the bar cancels it,
// the message says nothing was stored, and the customer table's files are
// byte for byte as before.
TEST(CustomerImportRoad, EscapeOnTheProgressBarCancelsARunWhichStoresNothing) {
  apptest::app("app_customer_import_road_test");
  apptest::ProgramStarts run("customer_import_cancel");
  const std::string csv = run.folder() + "/many.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    out << "ctmno,ctmname,tel1\r\n";
    for (int i = 0; i < 4000; ++i) out << "C" << 100000 + i << "," << big5::fromUtf8("客戶") << i << ",02-" << i << "\r\n";
  }
  const std::string dbf = run.dataTable("qzctm");
  const std::string base = dbf.substr(0, dbf.size() - 4);
  auto files = [&] { return slurp(dbf) + "|" + slurp(base + ".FPT") + "|" + slurp(base + ".CDX"); };
  std::string before;
  bool sawBar = false;
  run.start([&](shell::RuntimeContext&, shell::MenuBar& menus) {
    whenShown<customers::CustomerImportForm>([&](customers::CustomerImportForm& f) {
      QRadioButton* csvOption = f.fileType()->option(2);
      QTest::mouseClick(csvOption, Qt::LeftButton, {}, QPoint(6, csvOption->height() / 2));
      retype(f.fileName(), QString::fromStdString(csv));
      retype(f.nameBox(2), QStringLiteral("ctmname"));
      apptest::leave(f.nameBox(2));
      before = files();
      f.progressDelayMs = 0;  // the bar at once, not after a second
      QTimer watch;
      QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* bar = f.findChild<QProgressDialog*>(QStringLiteral("Importprogress"));
        if (!bar || !bar->isVisible()) return;
        sawBar = true;
        watch.stop();
        QTest::keyClick(bar, Qt::Key_Escape);
      });
      watch.start(5);
      run.messages.clear();
      QTest::keyClick(f.importButton(), Qt::Key_Space);  // "匯入" pressed by its key
      EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S匯入已取消,本次匯入未存入任何資料"});
      EXPECT_EQ(f.findChild<QProgressDialog*>(), nullptr);  // gone with the run
      QTest::mouseClick(f.findChild<framework::scmdbtn*>(QStringLiteral("Quitbtn")), Qt::LeftButton);
    });
    ASSERT_TRUE(apptest::chooseMenuItem(menus, 8, 11));
  });
  EXPECT_TRUE(sawBar) << "the run showed no progress bar";
  EXPECT_FALSE(before.empty());
  EXPECT_TRUE(files() == before) << "the cancelled run changed the customer table's files";
}

}  // namespace
}  // namespace kv
