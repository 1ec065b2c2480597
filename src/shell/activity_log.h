// The activity log: one row per logged event in the free table syskvlog of
// the start folder, written only through insertlog, and its archive to CSV
// at start-up once it holds more than 10000 rows.  Also the second free
// table sysop, which start-up creates when it is missing.
//
// Texts passed to insertlog are stored bytes (Big5), as the tables hold
// them: a caller with a literal converts it with kv::big5::lit, a value read
// from a table is passed as read.  Longer values are cut to the field's width
// at a character boundary.
//
// The log table is opened shared for each row and closed right after it, so
// it stays open on no workstation between rows.  When another workstation
// holds it exclusively for its start-up archive, the open waits
// ActivityLogParams::openWait and then drops the row (insertlog reports it;
// the user's action goes on).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/date.h"
#include "engine/os_file.h"
#include "engine/status.h"
#include "engine/table.h"
#include "shell/runtime_context.h"

namespace kv::shell {

// Where the log lives and what a row takes from the machine; tests set the
// clock and the machine identification.
struct ActivityLogParams {
  // Folder of syskvlog.dbf and sysop.dbf; empty: ctx.startFolder.  The
  // archive goes to its subfolder "upd".
  std::string folder;
  // The clock for the time of day of a row and the hour of an archive name;
  // empty: the computer's clock.
  std::function<kv::DateTime()> clock;
  // The machine identification text "machine#user"; empty: this computer's
  // name and the operating-system user.
  std::string machineId;
  // How long a row waits for a log table that another workstation holds
  // exclusively, and each exclusive try of the archive.
  kv::LockWait openWait = kv::LockWait::forMs(3000);
  // The archive moves the rows out when the table holds more than this.
  uint32_t archiveThreshold = 10000;
};

// The fields of syskvlog and sysop, in their order.
struct LogFieldSpec {
  const char* name;
  char type;
  int width;
};
extern const LogFieldSpec kSyskvlogFields[10];
extern const LogFieldSpec kSysopFields[4];

// Creates syskvlog in the folder when it is missing.  An existing table (in
// any letter case) counts as created and is never replaced, also when two
// workstations create it at the same moment: the table is built under a
// temporary name and linked into place only if the name is still free.
kv::Status Crtkvlog(const RuntimeContext& ctx, const ActivityLogParams& params = {});
// The same for sysop.
kv::Status Crtsysop(const RuntimeContext& ctx, const ActivityLogParams& params = {});

// The stored word of a control name: the eight standard button names
// (NEWBTN, SEABTN, EDITBTN, DELBTN, SAVEBTN, ABORTBTN, PRNBTN, SHOWBTN), in
// any letter case and with blanks around them, become "新增", "查詢",
// "修改", "刪除", "存檔", "放棄", "列印", "調整" (stored bytes); any other
// name is returned as passed.
std::string controlWord(std::string_view control);

// Host and user of a machine identification text: the text before the first
// "#" and the text after it, each trimmed of blanks.  A text without "#" is
// the host alone and the user is blank.
std::pair<std::string, std::string> splitMachineId(std::string_view id);
// This computer's identification text: its name, "#", the OS user's name.
std::string machineIdentification();

// Writes one row unless settings position 104 is "0" (then nothing is
// touched).  `kind` "SQL" is the remote store on the shared connection
// (insertRemoteLog, remote_procedures.h: syskvlog, or syskvlog_<suffix>, a
// suffix that is no plain SQL name refused); any other kind is the local
// table, created at the first row when it is missing.  `suffix` is used only
// by the remote store.  Returns whether the row was stored.
kv::Status insertlog(const RuntimeContext& ctx, std::string_view place, std::string_view object = {},
                     std::string_view control = {}, std::string_view mark = {}, std::string_view note = {},
                     std::string_view suffix = {}, std::string_view kind = "DBF",
                     const ActivityLogParams& params = {});

// The rows start-up and the exits write when position 104 is "1": "進入系統"
// (entry, after the login step), "密碼錯EXIT" (abandoned login) and
// "離開系統" (leaving), each with the run key _xSysidkey and the control
// "QZJEX".  With any other position 104 nothing is written and ok returned.
kv::Status logEntry(const RuntimeContext& ctx, const ActivityLogParams& params = {});
kv::Status logLoginFailed(const RuntimeContext& ctx, const ActivityLogParams& params = {});
kv::Status logExit(const RuntimeContext& ctx, const ActivityLogParams& params = {});

enum class ArchiveOutcome {
  kOff,         // position 104 is not "1": nothing done
  kNotNeeded,   // the log holds no more rows than the threshold
  kArchived,    // rows written to the CSV file, then the table emptied
  kPostponed,   // the table was busy and the user chose to archive at a later start
  kFailed,      // the CSV could not be written: the table is left as it was
};

struct ArchiveResult {
  ArchiveOutcome outcome = ArchiveOutcome::kOff;
  std::string csvPath;  // the archive written (kArchived)
  uint64_t rows = 0;    // rows archived
  kv::Status status;    // the fault of kFailed
};

// The preparation of the log at start-up (when position 104 is "1"): creates
// syskvlog when missing; when it holds more than the threshold, shows
// "C封存異動記錄檔中,請稍後.........", opens it exclusively (while another
// workstation has it open, asks "Y異動記錄檔使用中無法封存,下次封存(是)或要等待(否)":
// Yes postpones, No tries again), writes every row to
// upd/kvlog<yyyymmdd>_<HH>.csv (_xToday and the clock's hour; a second
// archive of the same hour gets "_2", "_3" ... and never overwrites a file),
// and empties the table only after the file was written, synced and closed
// without error.  A failed write removes the partial file, leaves the table
// full and shows "W異動記錄檔封存失敗,記錄保留至下次封存:" with the fault.
ArchiveResult prepareActivityLog(const RuntimeContext& ctx, const ActivityLogParams& params = {});

// The CSV archive of an open table: a first line of field names (lower
// case), then one line per live row; character fields right-trimmed and in
// double quotes with embedded quotes doubled, dates as yyyymmdd, numbers as
// stored, logicals T or F; lines end in CR LF; text stays in its stored
// bytes.  `path` must not exist (it is created exclusively).  The file is
// synced and closed before the call returns ok.
kv::Result<uint64_t> writeTableCsv(kv::Table& table, const std::string& path);

}  // namespace kv::shell
