// A real installation folder for the ticket tests: both databases laid out by
// the builders, the ticket form's cursors open in a workspace, a run context
// with scripted messages, a fixed clock, and a ticket controller over a
// command bar whose window only records what it was asked.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dbc.h"
#include "engine/workspace.h"
#include "framework/cmdmenu_logic.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "tickets/ticket_controller.h"

namespace kv::tickets::testing {

// UTF-8 literal as stored Big5 bytes.
std::string b5(const char* utf8);

class RecordingHost : public framework::BarHost {
 public:
  void refreshForm() override { ++refreshes; }
  void setButtons(const std::vector<std::string>& codes) override { buttons = framework::applyOnoffcmd(buttons, codes); }
  void navigator(const std::vector<std::string>& codes) override { nav = framework::applyOnoffpor(nav, codes); }
  void navigatorOff() override { nav.fill(false); }
  void focusKeyBox() override {}
  void pressNew() override { ++newPresses; if (onNew) onNew(); }
  void pressEdit() override {}
  void hideDenied(framework::BarButton) override {}
  framework::BarEnables buttons = framework::applyOnoffcmd({}, {"ALL"});
  framework::NavEnables nav = {true, true, true, true, true};
  int refreshes = 0, newPresses = 0;
  std::function<void()> onNew;
};

// One stored goods line as read back: line number, goods code (trimmed),
// quantity, price.
struct StoredLine {
  int lineNo;
  std::string goodno;
  std::string qty, price;
};

// One activity-log row: number (trimmed), command word, outcome, then the
// system name and the note (stored bytes, trimmed).
struct LogRow {
  std::string tradeno, cmdname, okmark;
  std::string sysname = {}, transnote = {};
};

class Installation {
 public:
  // Lays out a fresh installation under $KV_TEST_TMP named after the running
  // test; settings position 244 holds `mode`, 245 the head "A".
  explicit Installation(const std::string& mode, const std::string& tag = "");
  ~Installation();

  const std::string& start() const { return start_; }
  std::string dataFolder() const { return start_ + "/data"; }
  kv::Environment& env() { return env_; }
  kv::Workspace& ws() { return *ws_; }
  shell::RuntimeContext& ctx() { return ctx_; }
  shell::ScriptedMessages& messages() { return messages_; }
  framework::FormState& state() { return state_; }
  RecordingHost& host() { return host_; }
  TicketController& ticket() { return *ticket_; }
  TicketController::Options& options() { return options_; }
  // Makes the controller anew (after changing options or settings).
  void rebuild();

  // Stored at once through a table of another workspace.
  void addCustomer(const std::string& ctmno, const std::string& lastvisit = "", const std::string& dtgno = "");
  void addGoods(const std::string& goodno, const std::string& name, const std::string& listprice,
                const std::string& cost);

  // Stores one row of `table` ("qz!supkind" ...) with the given fields
  // (text, date as yyyymmdd or number, by the field's type).
  void addRow(const std::string& table, const std::map<std::string, std::string>& fields);

  // Damages the stored row of the data folder's `table` ("wkway") whose
  // `keyField` begins with `key`: its memo field `memoField` points past the
  // end of the memo file, so that reading that field fails.
  void damageMemo(const std::string& table, const std::string& keyField, const std::string& key,
                  const std::string& memoField);

  // Changes fields of the stored customer `ctmno` (typed as addRow types
  // them), as another workstation would.
  void updateCustomer(const std::string& ctmno, const std::map<std::string, std::string>& fields);

  // Appends a line to the ticket being entered.
  void addLine(const std::string& goodno, const std::string& qty, const std::string& price,
               const std::string& cost = "0", int lineNo = 0);

  // Read from the files.
  std::vector<std::string> storedTickets();  // numbers, trimmed, in record order
  std::string storedHeader(const std::string& tradeno, const std::string& field);
  std::string storedCustomer(const std::string& ctmno, const std::string& field);
  std::vector<StoredLine> storedLines(const std::string& tradeno);  // in line-number order
  std::vector<LogRow> logRows();
  // The live rows of a table of the data folder ("salc"), the fields as
  // trimmed texts (a date as yyyymmdd), in record order.
  std::vector<std::vector<std::string>> rows(const std::string& table, const std::vector<std::string>& fields);

  // The current view row's field (trimmed text or the value's text).
  std::string shown(const std::string& alias, const std::string& field);

  // Fixed clock and system date of the controller.
  kv::DateTime clock;
  kv::Date systemDate;

 private:
  std::string start_;
  kv::Environment env_;
  std::unique_ptr<kv::Workspace> ws_;
  shell::RuntimeContext ctx_;
  shell::ScriptedMessages messages_;
  framework::FormState state_;
  RecordingHost host_;
  std::unique_ptr<framework::CommandBarLogic> bar_;
  TicketController::Options options_;
  std::unique_ptr<TicketController> ticket_;
};

// Another workstation on the installation's data folder, for a forked child:
// its own environment with both databases, a workspace with the ticket
// cursors, and a ticket controller with the installation's options; every
// lock wait without limit.  ok() is false when something did not open.
class Workstation {
 public:
  explicit Workstation(Installation& in);
  bool ok() const { return ticket_ != nullptr; }
  kv::Workspace& ws() { return *ws_; }
  TicketController& ticket() { return *ticket_; }

 private:
  kv::Environment env_;
  std::unique_ptr<kv::Workspace> ws_;
  framework::FormState state_;
  RecordingHost host_;
  std::unique_ptr<framework::CommandBarLogic> bar_;
  std::unique_ptr<TicketController> ticket_;
};

// Opens a fresh environment on `dataFolder` in a new process and stores a
// ticket header with number `tradeno` (the other workstation); returns the
// child's exit status (0 on success).
int otherProcessStoresTicket(const std::string& dataFolder, const std::string& tradeno);

}  // namespace kv::tickets::testing
