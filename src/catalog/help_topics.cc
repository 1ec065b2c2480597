/*
 * Keeps the help texts in a fixed table and copies the missing ones into the help table.
 * listHelpTopics joins two list introductions with the shared editing steps and holds the results
 * for the life of the program. addHelpTopics first reads the topic codes already stored, then
 * appends the absent topics with title and text converted to Big5, and commits only if each step
 * succeeded.
 */
#include "catalog/help_topics.h"

#include <set>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/workspace.h"
#include "engine/text.h"
#include "engine/value.h"

namespace kv::catalog {

namespace {

// Shared by CH07 and CH08, which each put their own introduction ahead of these steps.
constexpr std::string_view kListSteps =
    "1. 按「修改」進入編輯狀態，表格即可輸入。\r\n"
    "2. 在最後一行按向下鍵可新增一行；「插入一行」在目前這一行之後插入空白行，"
    "「刪除一行」刪除目前這一行，「覆製一行」把目前這一行複製到最後。\r\n"
    "3. 按「存檔」一次存入整份資料；代號或名稱空白的行在存檔時刪除，"
    "有項次的資料依畫面順序重新編為 1、2、3 …。\r\n"
    "4. 按「還原」放棄上次存檔以後的所有修改。\r\n"
    "5. 按「離開」關閉視窗（編輯中須先存檔或還原）。\r\n"
    "注意：修改或刪除一筆資料，不會改變已經存入客服單、客戶或貨品的內容；"
    "兩人同時修改同一份資料時，後存檔的人的內容為準。";

// The ticket form's help.
constexpr std::string_view kTicketHelp =
    "客服記錄：登錄客戶來電的服務內容，包括客戶、客服類別、處理人員、處理狀況、"
    "問題與處理說明，以及貨品明細。\r\n"
    "1. 按「新增」開始一張新的客服單，服務日期、時間帶入今天；單號在存檔時才正式取號，"
    "畫面上先顯示預計的單號。\r\n"
    "2. 輸入客戶代號，或按旁邊的按鈕查詢客戶、新增客戶；不屬於本人資料群組的客戶不能選用。\r\n"
    "3. 依序選擇客服大類、中類、細類；中類只列出所選大類之下的項目，細類只列出所選大類與中類之下的項目。\r\n"
    "4. 在明細表格輸入貨品代號與數量，單價與成本由貨品資料帶入；單價低於標準成本時會提醒。"
    "「整批折數」把每一行的單價乘上輸入的折數。\r\n"
    "5. 按「存檔」一次存入客服單、明細及客戶的最近來訪日；貨品代號空白或數量為 0 的行不存入，"
    "其餘依畫面順序重新編為 1、2、3 …。存檔完成後可選擇是否繼續新增下一張。\r\n"
    "6. 按「修改」或「刪除」修改、刪除目前這張客服單；按「還原」放棄尚未存檔的輸入；"
    "按「查詢」依條件找出客服單。\r\n"
    "注意：存檔不成功時，畫面上輸入的資料都會保留，可修正後再按「存檔」；"
    "新的客服單重新存檔時會取新的單號。";

}  // namespace

std::span<const HelpTopic> listHelpTopics() {
  // HelpTopic holds only views, so the joined texts must be static; views of local strings would
  // dangle once the function returned.
  static const std::string ch07 =
      std::string("處理人員資料：人員代號最多 10 碼，人員名稱最多 10 碼（中文字占 2 碼）。"
                  "客服單及客戶資料存入的是人員代號，依代號順序列出。\r\n") +
      std::string(kListSteps);
  static const std::string ch08 =
      std::string("基本資料建立：客服大、中、細類、付款方式、送貨方式、客服時段、處理狀況、"
                  "改善狀況依項次排列，存入的是名稱本身；廠商類別、膚質、客戶來源、客戶等級"
                  "存入的是代號。中類與細類的上層名稱須與上層資料完全相同，才會列在其下。\r\n") +
      std::string(kListSteps);
  static const HelpTopic kTopics[] = {
      {"CH07", "處理人員資料建立說明", ch07},
      {"CH08", "基本資料建立說明", ch08},
      {"CH13", "客服記錄管理說明", kTicketHelp},
  };
  return kTopics;
}

kv::Status addHelpTopics(const std::string& helpkvPath) {
  // Through a cursor, so the table's structural index follows the new rows,
  // and in one transaction, so the topics are added whole or not at all.
  kv::Workspace ws;
  auto opened = ws.useTable(helpkvPath);
  if (!opened.ok()) return opened.status();
  kv::Cursor& c = *opened.value();
  std::set<std::string> present;
  KV_RETURN_IF_ERROR(c.goTop());
  while (!c.eof()) {
    auto v = c.get("topic");
    if (!v.ok()) return v.status();
    // Codes are compared trimmed and in upper case, so a stored "ch07 " counts as CH07. The codes
    // in kTopics must themselves be upper case and unpadded to match.
    present.insert(kv::text::upper(kv::text::trim(v->asText())));
    KV_RETURN_IF_ERROR(c.skip(1));
  }
  KV_RETURN_IF_ERROR(ws.begin());
  kv::Status st = kv::Status::Ok();
  for (const HelpTopic& h : listHelpTopics()) {
    // After a failure st keeps the error, the remaining topics are passed over, and the commit
    // below is skipped in favour of the rollback.
    if (!st.ok() || present.count(std::string(h.topic))) continue;
    st = c.append();
    if (st.ok()) st = c.set("topic", kv::Value::text(h.topic));
    if (st.ok()) st = c.set("title", kv::Value::text(kv::big5::fromUtf8(h.title)));
    if (st.ok()) st = c.set("details", kv::Value::text(kv::big5::fromUtf8(h.details)));
  }
  if (st.ok()) st = ws.commit();
  // This also covers a commit that fails and leaves the transaction open.
  if (!st.ok() && ws.inTransaction()) (void)ws.rollback();
  ws.closeAll();
  return st;
}

}  // namespace kv::catalog
