// The application's own texts of Qt in Traditional Chinese: the zh_TW
// locale for dates and the calendar, and Qt's translations for its buttons
// and dialogs, loaded the way the program loads them at start.
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "shell/application.h"

namespace {

TEST(Application, QtsOwnTextsAreTraditionalChinese) {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "shell_application_test";
  static char* argv[] = {name, nullptr};
  // Started with no locale in the environment, as a desktop session or a
  // service may start it.
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"}) qunsetenv(v);
  // Has to come before QApplication is built, because Qt takes the process locale from the
  // environment at that point.
  EXPECT_TRUE(kv::shell::preferTraditionalChineseLocale());
  QApplication app(argc, argv);
  const bool loaded = kv::shell::useTraditionalChinese();
  EXPECT_EQ(QLocale::system().name(), QStringLiteral("zh_TW"));

  EXPECT_EQ(QLocale().name(), QStringLiteral("zh_TW"));
  EXPECT_EQ(QLocale().toString(QDate(2024, 3, 5), QStringLiteral("MMMM dddd")), QStringLiteral("3月 星期二"));
  QCalendarWidget calendar;
  EXPECT_EQ(calendar.locale().monthName(12), QStringLiteral("12月"));

  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Checked before loaded, so that a missing translation package is reported by name rather than
  // as a plain false.
  ASSERT_TRUE(QFileInfo::exists(translations + QStringLiteral("/qtbase_zh_TW.qm")))
      << "scripts/setup.sh installs qt6-translations-l10n";
  EXPECT_TRUE(loaded);
  QMessageBox box(QMessageBox::Question, QStringLiteral("選擇視窗"), QStringLiteral("是否繼續"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

  // What the file dialog lists: a folder's kind, a file's size and date.
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  QFile file(dir.filePath(QStringLiteral("a.txt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("12345");
  // Flushed before the time is set: a write left in the buffer until close would replace the
  // chosen modification time with the current one.
  file.flush();
  ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 28), QTime(9, 30)), QFileDevice::FileModificationTime));
  file.close();
  QFileSystemModel model;
  const QModelIndex root = model.setRootPath(dir.path());
  // QFileSystemModel reads the folder in another thread and reports through events, so the loop
  // has to process them. It stops once both entries are there or after 500 rounds, whose sleeps
  // alone come to 2.5 seconds.
  for (int i = 0; i < 500 && model.rowCount(root) < 2; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  ASSERT_EQ(model.rowCount(root), 2);
  const QModelIndex sub = model.index(dir.filePath(QStringLiteral("sub")));
  const QModelIndex a = model.index(dir.filePath(QStringLiteral("a.txt")));
  // The model's columns, counted from 0, are name, size, type and modification date.
  const QString kind = model.data(sub.siblingAtColumn(2)).toString();
  const QString size = model.data(a.siblingAtColumn(1)).toString();
  const QString date = model.data(a.siblingAtColumn(3)).toString();
  // The wording belongs to Qt's translation, so the checks rule out the English forms; the file is
  // dated in December because Dec would show an untranslated month.
  EXPECT_NE(kind, QStringLiteral("Folder"));
  EXPECT_FALSE(size.contains(QStringLiteral("bytes"))) << size.toStdString();
  EXPECT_FALSE(date.contains(QStringLiteral("Dec"))) << date.toStdString();
  EXPECT_TRUE(date.contains(QStringLiteral("2026"))) << date.toStdString();
}

// The environment's own choice stands; only a missing or plain C locale is
// replaced.
TEST(Application, TheLocaleOfTheEnvironmentIsKeptWhenOneIsNamed) {
  // A null stands for a variable that is not set; replaced is the expected result of
  // preferTraditionalChineseLocale.
  struct Case {
    const char* lcAll;
    const char* lang;
    bool replaced;
  } cases[] = {
      {nullptr, nullptr, true}, {nullptr, "C", true},           {"C", "en_US.UTF-8", false},
      {nullptr, "C.UTF-8", true}, {nullptr, "en_US.UTF-8", false}, {"de_DE.UTF-8", nullptr, false},
      {"POSIX", nullptr, true},
  };
  const QByteArray savedLang = qgetenv("LANG");
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.lcAll ? k.lcAll : "-") + " / " + (k.lang ? k.lang : "-"));
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"}) qunsetenv(v);
    if (k.lcAll) qputenv("LC_ALL", k.lcAll);
    if (k.lang) qputenv("LANG", k.lang);
    EXPECT_EQ(kv::shell::preferTraditionalChineseLocale(), k.replaced);
    if (k.replaced) {
      EXPECT_EQ(qgetenv("LANG"), QByteArray("zh_TW.UTF-8"));
      // LC_ALL outranks LANG, so a leftover POSIX there would undo the new LANG.
      EXPECT_TRUE(qgetenv("LC_ALL").isEmpty());
    } else {
      // qgetenv gives an empty array for an unset variable, hence null is compared as empty. The
      // pair C and en_US.UTF-8 stays as it was, since LANG names a locale.
      EXPECT_EQ(qgetenv("LC_ALL"), QByteArray(k.lcAll ? k.lcAll : ""));
      EXPECT_EQ(qgetenv("LANG"), QByteArray(k.lang ? k.lang : ""));
    }
  }
  qputenv("LANG", savedLang);
}

}  // namespace
