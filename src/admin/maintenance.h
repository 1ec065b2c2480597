// The runs of the data maintenance form `autondx` ("系統資料索引管理系統",
// menu position (8,1)), without its window: the pack-and-reindex run, its
// repair mode and the structure update, over two fixed lists of tables of
// the installation's data folder, with the service codes of the work-folder
// box:
//
//   "@QUIT" (any case)        "S結束資料維護", nothing else
//   "@" command               the command runs as one statement in the
//                             script sandbox (framework/table_script.h);
//                             the form stays open
//   "ZAP"                     the pack run empties every table after packing
//   "#" table "@" command     the command runs on that table, after it is
//                             packed and before its tags are rebuilt
//   "BAK\" (any case)         the structure update appends the rows back
//                             from the copy of data\ it has just made
//   "SMP\"                    the structure update appends from the start
//                             folder's SMP\ (sample data)
//   "NEW"                     the structure update rebuilds empty
//   a folder                  the structure update appends from there
//
// Safety, beyond what the runs were first written to do:
//  - Every run first takes the exclusive use of every table it touches and
//    refuses with "W本系統目前有使用使用中,請使用者離線後,再執行" while
//    anybody holds one (another workstation or a form of this program).
//  - The "@" codes need the edit right of the form's menu position and each
//    command and its outcome is written to the activity log.
//  - The structure update always copies data\ into a new dated folder under
//    bak\ first (never erasing an older copy) and stops when that fails;
//    checks its source folder (present, not data\ itself, holding the
//    tables, the missing ones listed for a Yes/No); builds both databases
//    and appends the rows in a scratch folder, and moves the new files into
//    place only when everything succeeded, as one move that a crash either
//    completes or never starts (schema/builder.h); carries the rows of
//    `phrase`, `serseqno`, `ctmseqno` and `qzcseqno` over too; keeps the
//    first row of a repeated ticket number and writes the others to a side
//    table named in the final message; and fills `desc1` of an earlier
//    layout's customers from their `desc`.
//  - A transaction journal of data\ that recovery refuses (it names files
//    outside the database) stops every run with its message; an
//    administrator is asked whether to set it aside under bak\ (logged).
//  - The runs end with what each table got (packed, repaired, refused,
//    skipped) instead of a success message whatever happened.
//  - The pack run (not the repair run) can be stopped (MaintenanceOptions::
//    poll, asked before each table, within its pack and after it): each table's
//    files are copied as they are into bak\pack_<date> before it is opened,
//    and a stopped run puts every table it changed back from those copies,
//    byte for byte, and says "S已取消,資料未變更".  The copies are removed when
//    the run ends; a run killed part-way leaves them there (and its tables
//    packed, which changes no row that is shown).  The repair run mends what
//    does not open and is not stopped.  The structure update is not stopped
//    either: its final move is one step that a crash completes or never
//    starts, and it keeps its own copy of data\.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/os_file.h"
#include "engine/status.h"
#include "shell/work_progress.h"

namespace kv {
class Environment;
}
namespace kv::shell {
struct RuntimeContext;
}

namespace kv::admin {

inline constexpr const char* kInUseMessage = "W本系統目前有使用使用中,請使用者離線後,再執行";
inline constexpr int kMaintenanceTotal = 43;

// The tables of the runs, in their order: 23 of QZ, 20 of YQ.
std::span<const std::string_view> qzMaintenanceTables();
std::span<const std::string_view> yqMaintenanceTables();
// The four tables of QZ outside the lists whose rows the structure update
// carries over as well.
std::span<const std::string_view> qzCarriedTables();

struct MaintenanceOptions {
  // The run's environment: its databases are closed before a run (null: none).
  kv::Environment* env = nullptr;
  // The progress display: tables done of kMaintenanceTotal.
  std::function<void(int done)> progress;
  // Asked by the pack run before each table, as its pack goes through the
  // rows, and after it (thousandths of a table done, of 1000 a table); false
  // stops the run, which then puts back what it changed.  Unset: the run is
  // not stopped.
  shell::ProgressPoll poll;
  // Time limit of one "@" statement.
  int statementTimeoutMs = 5000;
  // Test hooks: called after the rows of each table were appended in the
  // scratch folder, and before each rename of the final move.
  std::function<void(const std::string& table)> afterAppend;
  std::function<void(int step)> beforeMoveStep;
};

// What a run ends in.
enum class RunEnd { kStayOpen, kClose };

class DataMaintenance {
 public:
  DataMaintenance(shell::RuntimeContext& ctx, MaintenanceOptions options = {});

  // "執行維護" (repair: the run the form's picture starts).
  RunEnd pack(std::string_view boxText, bool repair);
  // "結構更新".
  RunEnd structureUpdate(std::string_view boxText);

  // One line per table of the last run ("qzcrm: 已修復" ...).
  const std::vector<std::string>& report() const { return report_; }
  // The last pack run was stopped by the poll.
  bool cancelled() const { return cancelled_; }
  // The backup folder and the side table of repeated tickets of the last
  // structure update ("" when none).
  const std::string& backupFolder() const { return backup_; }
  const std::string& duplicatesTable() const { return duplicates_; }

 private:
  RunEnd runCommand(const std::string& command);
  // A journal of data\ that recovery refuses stops every open of the folder:
  // shown, and for an administrator (the edit right of this form) offered to
  // be set aside under bak\ after a question, and logged.  False when the
  // run cannot go on.
  bool clearRefusedJournal();
  std::string dataFolder() const;
  std::vector<std::string> runTables() const;  // the lists, less YQ when linked
  bool anyHeld(const std::vector<std::string>& tables);
  kv::Status copyDataFolder();
  kv::Status fillScratch(const std::string& scratch, const std::string& source);

  shell::RuntimeContext& ctx_;
  MaintenanceOptions options_;
  std::vector<std::string> report_;
  std::string backup_, duplicates_;
  std::vector<std::string> skipped_;  // entries of data\ the copy left out (links and the like)
  bool cancelled_ = false;
};

}  // namespace kv::admin
