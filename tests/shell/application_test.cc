// The application's own texts of Qt in Traditional Chinese: the zh_TW
// locale for dates and the calendar, and Qt's translations for its buttons
// and dialogs, loaded the way the program loads them at start.
#include <QApplication>
#include <QCalendarWidget>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "shell/application.h"

namespace {

TEST(Application, QtsOwnTextsAreTraditionalChinese) {
  static int argc = 1;
  static char name[] = "shell_application_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const bool loaded = kv::shell::useTraditionalChinese();

  EXPECT_EQ(QLocale().name(), QStringLiteral("zh_TW"));
  EXPECT_EQ(QLocale().toString(QDate(2024, 3, 5), QStringLiteral("MMMM dddd")), QStringLiteral("3月 星期二"));
  QCalendarWidget calendar;
  EXPECT_EQ(calendar.locale().monthName(12), QStringLiteral("12月"));

  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  ASSERT_TRUE(QFileInfo::exists(translations + QStringLiteral("/qtbase_zh_TW.qm")))
      << "scripts/setup.sh installs qt6-translations-l10n";
  EXPECT_TRUE(loaded);
  QMessageBox box(QMessageBox::Question, QStringLiteral("選擇視窗"), QStringLiteral("是否繼續"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
}

}  // namespace
