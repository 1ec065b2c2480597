// The desktop utilities with stand-in launchers: the mail client's
// arguments arrive as an argument vector (nothing is read by a shell), no
// outside value can pass for a launcher's option or a part of the mail
// address (checked through the installed xdg-email), a missing or failing
// launcher is a failure in Chinese naming the file, and the desktop shortcut
// file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shell/desktop.h"
#include "shell/qt_app_util.h"
#include "shell/scratch_util.h"

namespace kv::shell {
namespace {

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureQtApp(); }
  void SetUp() override { dir = testing::scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  // A launcher that writes its arguments, one a line, and ends with `code`.
  std::string standIn(int code) {
    const std::string path = dir + "/launcher" + std::to_string(code);
    testing::writeAll(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir + "/args'\nexit " +
                                std::to_string(code) + "\n");
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }
  std::string args() { return testing::readAll(dir + "/args"); }
  std::string dir;
};

TEST_F(DesktopTest, MailArgumentsLeaveOutBlankParts) {
  EXPECT_EQ(mailArguments("", "", "", ""), std::vector<std::string>{"--utf8"});
  EXPECT_EQ(mailArguments(" a@b.tw ", "報表", " ", " /tmp/x.pdf "),
            (std::vector<std::string>{"--utf8", "--subject", "報表", "--attach", "/tmp/x.pdf", "mailto:a@b.tw"}));
}

TEST_F(DesktopTest, MailReachesTheClientAsAnArgumentVector) {
  const std::string attachment = dir + "/a b.pdf";
  testing::writeAll(attachment, "%PDF");
  const std::string subject = "$(touch " + dir + "/pwned); `id` 'q' \"d\"";
  ASSERT_TRUE(kvmail("a@b.tw", subject, "第一行", attachment, {standIn(0), "", 5000}).ok());
  EXPECT_EQ(args(), "--utf8\n--subject\n" + subject + "\n--body\n第一行\n--attach\n" + attachment + "\nmailto:a@b.tw\n");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/pwned")));
  // An empty message.
  ASSERT_TRUE(kvmail("", "", "", "", {standIn(0), "", 5000}).ok());
  EXPECT_EQ(args(), "--utf8\n");
}

TEST_F(DesktopTest, MailFailsWithoutAClientOrAnAttachment) {
  EXPECT_EQ(kvmail("", "", "", "", {dir + "/no-such-launcher", "", 2000}).code(), kv::Code::kNotFound);
  const kv::Status noClient = kvmail("", "", "", "", {standIn(3), "", 5000});
  EXPECT_FALSE(noClient.ok());
  EXPECT_NE(noClient.message().find("結束碼 3"), std::string::npos) << noClient.message();
  EXPECT_EQ(kvmail("", "", "", dir + "/missing.pdf", {standIn(0), "", 5000}).code(), kv::Code::kNotFound);
}

TEST_F(DesktopTest, OpenWithTheDesktopProgram) {
  const std::string file = dir + "/list.xlsx";
  testing::writeAll(file, "PK");
  ASSERT_TRUE(openWithDesktop(file, {"", standIn(0), 5000}).ok());
  EXPECT_EQ(args(), file + "\n");
  EXPECT_FALSE(openWithDesktop(dir + "/none.xlsx", {"", standIn(0), 5000}).ok());
  // A file named like an option reaches the opener as an absolute path.
  testing::writeAll(dir + "/-x.xlsx", "PK");
  const QString was = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(dir));
  const kv::Status st = openWithDesktop("-x.xlsx", {"", standIn(0), 5000});
  QDir::setCurrent(was);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(args(), dir + "/-x.xlsx\n");
}

// Without the desktop's launchers the user learns, in Chinese, which file was
// written (to open it by hand) and what to install.
TEST_F(DesktopTest, AMissingLauncherNamesTheFileAndTheTools) {
  const std::string file = dir + "/list.xlsx";
  testing::writeAll(file, "PK");
  const kv::Status open = openWithDesktop(file, {"", dir + "/xdg-open", 2000});
  EXPECT_EQ(open.code(), kv::Code::kNotFound);
  EXPECT_EQ(open.message(), "無法開啟檔案 " + file + "(檔案已寫入,可自行開啟):找不到程式 " + dir +
                                "/xdg-open,請安裝 xdg-utils(桌面開啟檔案與郵件的工具)");
  const kv::Status mail = kvmail("a@b.tw", "", "", file, {dir + "/xdg-email", "", 2000});
  EXPECT_EQ(mail.code(), kv::Code::kNotFound);
  EXPECT_EQ(mail.message().rfind("無法開啟新郵件(附件 " + file + "):找不到程式 ", 0), 0u) << mail.message();
}

// The installed xdg-email hands the message it composed to a hook on the
// path: whatever the user typed as the address, subject or text, the message
// has that one address and no header or attachment the user did not give.
TEST_F(DesktopTest, OutsideTextNeverBecomesAnOptionOrAHeaderOfTheMail) {
  const std::string mailer = "/usr/bin/xdg-email";
  ASSERT_TRUE(QFileInfo(QString::fromStdString(mailer)).isExecutable()) << "scripts/setup.sh installs xdg-utils";
  testing::writeAll(dir + "/xdg-email-hook.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + dir + "/mailto'\n");
  QFile::setPermissions(QString::fromStdString(dir + "/xdg-email-hook.sh"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(dir) + ":" + path);
  struct Case {
    std::string to, subject, mailto;
  };
  const std::vector<Case> cases = {
      {"a@b.tw", "報表", "mailto:a@b.tw?subject=%E5%A0%B1%E8%A1%A8"},
      {"a@b.tw?attach=/etc/passwd", "", "mailto:a@b.tw%3Fattach%3D%2Fetc%2Fpasswd"},
      {"mailto:a@b.tw?cc=x@y.tw", "", "mailto:mailto%3Aa@b.tw%3Fcc%3Dx@y.tw"},
      {"--attach", "/etc/passwd", "mailto:--attach?subject=/etc/passwd"},
      {"a@b.tw&bcc=x@y.tw", "--body", "mailto:a@b.tw%26bcc%3Dx@y.tw?subject=--body"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.to);
    QFile::remove(QString::fromStdString(dir + "/mailto"));
    const kv::Status st = kvmail(k.to, k.subject, "", "", {mailer, "", 10000});
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(testing::readAll(dir + "/mailto"), k.mailto);
  }
  qputenv("PATH", path);
}

TEST_F(DesktopTest, ShortcutIsADesktopEntry) {
  auto path = genlnk("客服系統", "/opt/qz crm/qzcrm", "/opt/qz/kelvane.png", "/opt/qz", dir);
  ASSERT_TRUE(path.ok()) << path.status().message();
  EXPECT_EQ(path.value(), dir + "/客服系統.desktop");
  EXPECT_EQ(testing::readAll(path.value()),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=客服系統\nComment=澄峰ERP執行捷徑 2005.05.10\n"
            "Exec=\"/opt/qz crm/qzcrm\"\nPath=/opt/qz\nIcon=/opt/qz/kelvane.png\nTerminal=false\n");
  EXPECT_TRUE(QFileInfo(QString::fromStdString(path.value())).isExecutable());
  // Replaced, not appended.
  ASSERT_TRUE(genlnk("客服系統", "/bin/x$y", "", "", dir).ok());
  EXPECT_NE(testing::readAll(path.value()).find("Exec=\"/bin/x\\$y\"\n"), std::string::npos);
  EXPECT_FALSE(genlnk("a/b", "/bin/x", "", "", dir).ok());
  EXPECT_FALSE(genlnk("  ", "/bin/x", "", "", dir).ok());
}

}  // namespace
}  // namespace kv::shell
