// The desktop utilities with stand-in launchers: the mail client's
// arguments arrive as an argument vector (nothing is read by a shell), a
// missing or failing launcher is a failure, and the desktop shortcut file.
#include <gtest/gtest.h>

#include <QCoreApplication>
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
            (std::vector<std::string>{"--utf8", "--subject", "報表", "--attach", "/tmp/x.pdf", "a@b.tw"}));
}

TEST_F(DesktopTest, MailReachesTheClientAsAnArgumentVector) {
  const std::string attachment = dir + "/a b.pdf";
  testing::writeAll(attachment, "%PDF");
  const std::string subject = "$(touch " + dir + "/pwned); `id` 'q' \"d\"";
  ASSERT_TRUE(kvmail("a@b.tw", subject, "第一行", attachment, {standIn(0), "", 5000}).ok());
  EXPECT_EQ(args(), "--utf8\n--subject\n" + subject + "\n--body\n第一行\n--attach\n" + attachment + "\na@b.tw\n");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/pwned")));
  // An empty message.
  ASSERT_TRUE(kvmail("", "", "", "", {standIn(0), "", 5000}).ok());
  EXPECT_EQ(args(), "--utf8\n");
}

TEST_F(DesktopTest, MailFailsWithoutAClientOrAnAttachment) {
  EXPECT_EQ(kvmail("", "", "", "", {dir + "/no-such-launcher", "", 2000}).code(), kv::Code::kNotFound);
  const kv::Status noClient = kvmail("", "", "", "", {standIn(3), "", 5000});
  EXPECT_FALSE(noClient.ok());
  EXPECT_NE(noClient.message().find("answered 3"), std::string::npos) << noClient.message();
  EXPECT_EQ(kvmail("", "", "", dir + "/missing.pdf", {standIn(0), "", 5000}).code(), kv::Code::kNotFound);
}

TEST_F(DesktopTest, OpenWithTheDesktopProgram) {
  const std::string file = dir + "/list.xlsx";
  testing::writeAll(file, "PK");
  ASSERT_TRUE(openWithDesktop(file, {"", standIn(0), 5000}).ok());
  EXPECT_EQ(args(), file + "\n");
  EXPECT_FALSE(openWithDesktop(dir + "/none.xlsx", {"", standIn(0), 5000}).ok());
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
