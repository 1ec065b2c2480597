// The customer import on a fresh installation, as a user meets it: the
// program started on an empty folder, 客戶匯入處理 (8, 11) chosen from the
// menus, CSV chosen, the file name and the field map typed, "匯入" pressed;
// the customers are in the customer table, and a name the table lacks is
// refused when its box is left.
#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QTest>
#include <fstream>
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

}  // namespace
}  // namespace kv
