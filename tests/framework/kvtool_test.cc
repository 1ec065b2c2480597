// The service console's connection test against a real server, typed into
// the console: the credential asked by the console reaches the driver
// "SQL SERVER", the handle goes into _xConnectionid, the typed values are
// not kept, and a refused login says so.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "framework/framework_util.h"
#include "framework/kvtool.h"
#include "pg/pg_cluster.h"

namespace {

using kv::framework::kvtool;

class ConsoleConnection : public kv::pgtest::PgSuite {
 protected:
  void SetUp() override {
    kvfw::ensureApp();
    PgSuite::SetUp();
  }
  void type(kvtool& w, const QString& text) {
    auto* entry = qobject_cast<QLineEdit*>(w.focusWidget());
    ASSERT_NE(entry, nullptr);
    entry->selectAll();
    QTest::keyClicks(entry, text);
    QTest::keyClick(entry, Qt::Key_Return);
  }
};

TEST_F(ConsoleConnection, OptionJOpensTheSharedConnection) {
  struct Case { const char* pwd; const char* message; bool open; };
  const Case cases[] = {
      {"wrong-secret-7", "S通道無法建立,測試失敗", false},
      {kv::pgtest::PgCluster::kPassword, "S通道測試成功", true},
  };
  for (const Case& c : cases) {
    const int64_t before = ctx._xConnectionid;
    kvtool w(ctx);
    w.show();
    messages.clear();
    type(w, "j");
    type(w, QString::fromStdString(cluster().server()));
    type(w, "postgres");  // Dbc
    type(w, "kvtest");    // Uid
    type(w, c.pwd);       // Pwd
    EXPECT_EQ(messages.lines(), (std::vector<std::string>{"C連結登入SQL SERVER 中...........", c.message}));
    if (c.open) {
      EXPECT_GT(ctx._xConnectionid, 0);
      EXPECT_NE(ctx._xConnectionid, before);
      EXPECT_TRUE(kv::shell::remoteConnections(ctx).isOpen(ctx._xConnectionid));
    } else {
      EXPECT_EQ(ctx._xConnectionid, before);
    }
    // Back at the menu; nothing typed is left in the entries.
    for (QLineEdit* e : w.findChildren<QLineEdit*>()) EXPECT_EQ(e->text().indexOf(c.pwd), -1);
    w.close();
  }
}

}  // namespace
