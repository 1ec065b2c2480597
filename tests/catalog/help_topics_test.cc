// The list editors' help topics land in a fresh installation's help table
// once, readable through its topic tag, and leave an installation's own
// edited topic alone.
#include "catalog/help_topics.h"

#include <gtest/gtest.h>

#include "catalog/catalog_util.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/workspace.h"

namespace kv::catalog {
namespace {

using testing::Installation;

// topic -> (title, details), trimmed UTF-8, found through the topic tag.
std::map<std::string, std::pair<std::string, std::string>> topics(const std::string& path, int* rows) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  kv::Workspace ws;
  kv::OpenOptions o;
  o.order = "topic";
  auto c = ws.useTable(path, o);
  EXPECT_TRUE(c.ok()) << c.status().message();
  if (!c.ok()) return out;
  *rows = static_cast<int>(c.value()->count().value());
  for (const HelpTopic& h : listHelpTopics()) {
    auto found = c.value()->seek({kv::Value::text(h.topic)}, true);
    if (!found.ok() || !found.value()) continue;
    out[std::string(h.topic)] = {testing::utf8(kv::text::trim(c.value()->get("title")->asText())),
                                 testing::utf8(c.value()->get("details")->asText())};
  }
  return out;
}

TEST(HelpTopics, AddedOnceAndFoundThroughTheTopicTag) {
  Installation inst;
  const std::string path = inst.folder() + "/HELPKV.DBF";
  ASSERT_TRUE(addHelpTopics(path).ok());
  ASSERT_TRUE(addHelpTopics(path).ok());
  int rows = 0;
  auto got = topics(path, &rows);
  EXPECT_EQ(rows, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got["CH07"].first, "處理人員資料建立說明");
  EXPECT_NE(got["CH08"].second.find("存檔"), std::string::npos);
  // The ticket form's topic, whole: its last sentence survived the Big5
  // round trip through the memo.
  EXPECT_EQ(got["CH13"].first, "客服記錄管理說明");
  const std::string& ch13 = got["CH13"].second;
  ASSERT_GT(ch13.size(), 100u);
  EXPECT_EQ(ch13.rfind("客服記錄：", 0), 0u);
  EXPECT_NE(ch13.find("存檔"), std::string::npos);
  EXPECT_EQ(ch13.substr(ch13.size() - std::string("取新的單號。").size()), "取新的單號。");

}

TEST(HelpTopics, AnInstallationsOwnTopicIsKept) {
  Installation inst;
  const std::string path = inst.folder() + "/HELPKV.DBF";
  {
    kv::Workspace ws;
    auto c = ws.useTable(path);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.value()->append().ok());
    ASSERT_TRUE(c.value()->set("topic", kv::Value::text("CH08")).ok());
    ASSERT_TRUE(c.value()->set("title", kv::Value::text(testing::b5("本公司說明"))).ok());
    ws.closeAll();
  }
  ASSERT_TRUE(addHelpTopics(path).ok());
  int rows = 0;
  auto got = topics(path, &rows);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(got["CH08"].first, "本公司說明");
  EXPECT_EQ(got["CH07"].first, "處理人員資料建立說明");
}

}  // namespace
}  // namespace kv::catalog
