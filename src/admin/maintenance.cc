#include "admin/maintenance.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "admin/folder_ops.h"
#include "admin/table_repair.h"
#include "admin/user_rights.h"
#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/durable.h"
#include "engine/journal.h"
#include "engine/table.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "framework/table_script.h"
#include "schema/builder.h"
#include "schema/catalog.h"
#include "shell/activity_log.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/settings_positions.h"

namespace kv::admin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kQz[] = {"qzcitem", "qzcrm",  "qzctm",   "crbkind", "crmkind",   "crskind",
                                    "ctmarea", "ctmgrade", "ctmsource", "gtype", "job",       "payment",
                                    "posin",   "sectype", "sendtype", "seqno1",  "sktype",    "supkind",
                                    "useritem", "usermark", "wkcond", "wkway",   "dtg"};
constexpr std::string_view kYq[] = {"addr",  "cashin", "cashtra", "cashtrb", "ctm",   "ctmkind", "dgoods",
                                    "kind",  "obitem", "opitem",  "outback", "outp",  "salc",    "sales",
                                    "seqno", "sitem",  "sseqno",  "stock",   "sup",   "goods"};
constexpr std::string_view kCarried[] = {"phrase", "serseqno", "ctmseqno", "qzcseqno"};

std::string trimmed(std::string_view s) { return kv::text::trim(s); }

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

// The text of a message built from a table's fault (stored bytes are not
// involved: engine messages are UTF-8).
std::string why(const kv::Status& st) { return st.message(); }

// Writes `utf8` to the activity log in as many rows as its note field
// needs (20 bytes each, cut between characters), all with `mark`.
void logText(const shell::RuntimeContext& ctx, const std::string& object, std::string_view control,
             std::string_view mark, const std::string& utf8) {
  static const std::string place = kv::big5::lit("系統資料索引");
  const std::string b = kv::big5::fromUtf8(utf8);
  size_t i = 0;
  do {
    size_t j = i;
    while (j < b.size()) {
      const size_t w = kv::big5::isLead(static_cast<unsigned char>(b[j])) && j + 1 < b.size() &&
                               kv::big5::isTrail(static_cast<unsigned char>(b[j + 1]))
                           ? 2
                           : 1;
      if (j + w - i > 20) break;
      j += w;
    }
    (void)shell::insertlog(ctx, place, object, control, mark, b.substr(i, j - i));
    i = j;
  } while (i < b.size());
}

// The files of the tables a pack run changes, as they were before it, kept
// under bak\ while the run lasts: a stopped run puts every table it changed
// back byte for byte (each file copied beside its table, then renamed over
// it, so a table is never half put back).
class PackUndo {
 public:
  explicit PackUndo(std::string folder) : folder_(std::move(folder)) {}

  // Before the table at `tablePath` is opened.
  kv::Status keep(const std::string& tablePath) {
    if (!made_) {
      std::error_code ec;
      fs::create_directories(folder_, ec);
      if (ec) return kv::Status(kv::Code::kIoError, "無法建立 " + folder_ + ":" + ec.message());
      made_ = true;
    }
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
      const std::string original = kv::resolveExisting(tablePath + ext);
      if (original.empty()) continue;
      const std::string copy = kv::joinPath(folder_, fs::path(original).filename().string());
      KV_RETURN_IF_ERROR(kv::durable::copyFile(original, copy));
      files_.emplace_back(original, copy);
    }
    return kv::durable::syncFolder(folder_);
  }

  // Every kept file back in place, the last table first.
  kv::Status putBack() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
      const std::string beside = it->first + ".undo";
      KV_RETURN_IF_ERROR(kv::durable::copyFile(it->second, beside));
      KV_RETURN_IF_ERROR(kv::durable::renameSynced(beside, it->first));
    }
    return kv::Status::Ok();
  }

  void discard() {
    if (!made_) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool made_ = false;
  std::vector<std::pair<std::string, std::string>> files_;  // the table's file, its copy
};

// The codes of the work-folder box a pack run follows (the "@" codes run
// apart): "ZAP" empties every table after its pack, "#table@command" runs
// the command on that table.  The repair run follows neither.
struct PackCodes {
  bool zap = false;
  std::string onTable, tableCommand;
};

PackCodes packCodes(const std::string& text, bool repair) {
  PackCodes codes;
  codes.zap = !repair && text == "ZAP";
  if (!repair && !text.empty() && text[0] == '#') {
    if (size_t at = text.find('@'); at != std::string::npos) {
      codes.onTable = text.substr(1, at - 1);
      codes.tableCommand = text.substr(at + 1);
    }
  }
  return codes;
}

// What became of each table of a run, for its report and final message.
struct PackTally {
  std::vector<std::string> repaired, refused, skipped, memoFaults;

  // The repair run's table check: rows whose memos the memo file's layout
  // shows to be damaged (two rows on one block, a length over another memo).
  void checkMemos(const std::string& name, kv::Table& table) {
    auto faults = checkMemoLayout(table);
    if (!faults.ok()) {
      memoFaults.push_back(name + "(" + why(faults.status()) + ")");
      return;
    }
    for (const MemoFault& f : *faults)
      memoFaults.push_back(name + " 第 " + std::to_string(f.recno) + " 筆 " + kv::text::lower(f.field) + "(" + f.what + ")");
  }
};

// The pack run's poll, told thousandths of a table: each table's pack tells
// how far through its rows it is.  Once it answers no, the run is stopped
// (`cancelled`) and every later ask says no.  The repair run and a run
// without a poll are never stopped.
class PackPoll {
 public:
  PackPoll(const shell::ProgressPoll& poll, bool repair, uint64_t whole, bool& cancelled)
      : poll_(poll), repair_(repair), whole_(whole), cancelled_(cancelled) {}

  bool operator()(uint64_t done) const {
    if (cancelled_) return false;
    if (repair_ || !poll_ || poll_(done, whole_)) return true;
    cancelled_ = true;
    return false;
  }
  bool cancelled() const { return cancelled_; }
  // The bar at its end once every table is done.
  bool finish() const { return poll_(whole_, whole_); }

 private:
  const shell::ProgressPoll& poll_;
  bool repair_;
  uint64_t whole_;
  bool& cancelled_;
};

// A repair run's table: one that opens has its memos checked; one the engine
// rejects as damaged is mended (UFIXDBF, UFIXFPT) under an exclusive hold of
// its files, then opened and checked again.
void repairTable(const std::string& name, const std::string& path, PackTally& tally) {
  auto t = kv::Table::open(path, kv::Table::Mode::kExclusive);
  if (t.ok()) {
    tally.checkMemos(name, *t.value());
    (void)t.value()->close();
    return;
  }
  if (t.status().code() == kv::Code::kNotFound) {
    tally.skipped.push_back(name + "(找不到)");
    return;
  }
  if (t.status().code() != kv::Code::kCorrupt) {
    tally.refused.push_back(name + "(" + why(t.status()) + ")");
    return;
  }
  auto hold = kv::Table::holdExclusive(path);
  if (!hold.ok()) {
    tally.refused.push_back(name + "(" + why(hold.status()) + ")");
    return;
  }
  const std::string dbf = kv::resolveExisting(path + ".dbf");
  const std::string fpt = kv::resolveExisting(path + ".fpt");
  const int dbfFixes = dbf.empty() ? 0 : UFIXDBF(dbf);
  const int fptFixes = fpt.empty() ? 0 : UFIXFPT(fpt);
  hold.value().reset();
  auto again = kv::Table::open(path, kv::Table::Mode::kExclusive);
  if (again.ok()) {
    tally.checkMemos(name, *again.value());
    (void)again.value()->close();
    tally.repaired.push_back(name);
  } else {
    tally.refused.push_back(name + "(" + why(again.status()) + "; UFIXDBF " + std::to_string(dbfFixes) +
                            ", UFIXFPT " + std::to_string(fptFixes) + ")");
  }
}

// A pack run's table: packed (the poll may stop it in its rows), emptied for
// "ZAP", given its "#" command, its tags rebuilt and closed; a failure is
// tallied as refused.  False when the run was stopped in the table's pack
// (which put the table back) or right after it.
bool packTable(const shell::RuntimeContext& ctx, const std::string& name, const std::string& path,
               const PackCodes& codes, int statementTimeoutMs, uint64_t before, const PackPoll& goOn,
               PackTally& tally) {
  auto t = kv::Table::open(path, kv::Table::Mode::kExclusive);
  if (!t.ok()) {
    (t.status().code() == kv::Code::kNotFound ? tally.skipped : tally.refused)
        .push_back(name + "(" + why(t.status()) + ")");
    return true;
  }
  kv::Table& table = *t.value();
  kv::Status st = table.pack([&](uint64_t rows, uint64_t of) { return goOn(before + (of ? rows * 1000 / of : 0)); });
  if (goOn.cancelled() || (st.ok() && !goOn(before + 999))) {
    (void)table.close();
    return false;
  }
  if (st.ok() && codes.zap) st = table.zap();
  if (st.ok() && !codes.tableCommand.empty() && codes.onTable == name) {
    framework::TableScriptHost host;
    host.selected = &table;
    const shell::ScriptOutcome out = framework::runTableStatement(codes.tableCommand, host, statementTimeoutMs);
    logText(ctx, name, "#", out.ok ? "CMDOK" : "CMDERR", out.ok ? codes.tableCommand : out.error);
    if (!out.ok) st = kv::Status(kv::Code::kInvalid, "指令" + codes.tableCommand + "執行失敗:" + out.error);
  }
  if (st.ok()) st = table.reindex();
  kv::Status closed = table.close();
  if (st.ok()) st = closed;
  if (!st.ok()) tally.refused.push_back(name + "(" + why(st) + ")");
  return true;
}

// A stopped pack run: every table it changed goes back from the copies kept
// under bak\, which are then removed; copies that cannot all be put back
// stay there for the administrator, and the message says where.
RunEnd putBackStoppedPack(const shell::RuntimeContext& ctx, PackUndo& undo, std::vector<std::string>& report) {
  kv::Status back = undo.putBack();
  if (!back.ok()) {
    ctx.msgbox("W已取消,但資料表無法全部還原:" + why(back) + "\n原檔案保留在 " + undo.folder());
    return RunEnd::kStayOpen;
  }
  undo.discard();
  report.push_back("已取消");
  ctx.msgbox(shell::kCancelledMessage);
  return RunEnd::kStayOpen;
}

// The end of a run that went through: a report line per table not simply
// packed, and the final message listing them.
void tellPackOutcome(const shell::RuntimeContext& ctx, const PackTally& tally, bool repair,
                     std::vector<std::string>& report) {
  for (const std::string& n : tally.repaired) report.push_back(n + ": 已修復");
  for (const std::string& n : tally.refused) report.push_back(n + ": 未完成");
  for (const std::string& n : tally.skipped) report.push_back(n + ": 略過");
  for (const std::string& n : tally.memoFaults) report.push_back(n + ": 備註損壞");
  if (repair) {
    std::string msg = tally.refused.empty() && tally.memoFaults.empty() ? "S資料修復完成" : "W資料修復未全部完成";
    msg += "\n已修復:" + (tally.repaired.empty() ? std::string("無") : joinNames(tally.repaired));
    if (!tally.refused.empty()) msg += "\n仍無法開啟:" + joinNames(tally.refused);
    if (!tally.skipped.empty()) msg += "\n略過:" + joinNames(tally.skipped);
    if (!tally.memoFaults.empty()) msg += "\n備註損壞(請查對這些資料列):" + joinNames(tally.memoFaults);
    ctx.msgbox(msg);
  } else if (tally.refused.empty() && tally.skipped.empty()) {
    ctx.msgbox("S資料索引完成");
  } else {
    std::string msg = "W資料索引未全部完成";
    if (!tally.refused.empty()) msg += "\n未完成:" + joinNames(tally.refused);
    if (!tally.skipped.empty()) msg += "\n略過:" + joinNames(tally.skipped);
    ctx.msgbox(msg);
  }
}

}  // namespace

std::span<const std::string_view> qzMaintenanceTables() { return kQz; }
std::span<const std::string_view> yqMaintenanceTables() { return kYq; }
std::span<const std::string_view> qzCarriedTables() { return kCarried; }

DataMaintenance::DataMaintenance(shell::RuntimeContext& ctx, MaintenanceOptions options)
    : ctx_(ctx), options_(std::move(options)) {}

std::string DataMaintenance::dataFolder() const { return kv::joinPath(ctx_.startFolder, "data"); }

std::vector<std::string> DataMaintenance::runTables() const {
  std::vector<std::string> out(kQz, kQz + std::size(kQz));
  if (!shell::linked(ctx_)) out.insert(out.end(), kYq, kYq + std::size(kYq));
  return out;
}

bool DataMaintenance::anyHeld(const std::vector<std::string>& tables) {
  std::vector<std::unique_ptr<kv::File>> held;
  for (const std::string& t : tables) {
    auto h = kv::Table::holdExclusive(kv::joinPath(dataFolder(), t));
    if (h.ok()) {
      held.push_back(std::move(h.value()));
    } else if (h.status().code() != kv::Code::kNotFound) {
      report_.push_back(t + ": " + why(h.status()));
      return true;
    }
  }
  return false;
}

RunEnd DataMaintenance::runCommand(const std::string& command) {
  if (!mayDo(ctx_, 8, 1, right::kEdit)) {
    logText(ctx_, "", "@", "REFUSE", command);
    ctx_.msgbox("W無修改權限,不可執行指令");
    return RunEnd::kStayOpen;
  }
  // The tables a statement opens with use() are held for it alone, after
  // the same check as every run.
  std::map<std::string, std::unique_ptr<kv::Table>> opened;
  framework::TableScriptHost host;
  std::set<std::string> allowed;
  for (const std::string& t : runTables()) allowed.insert(t);
  for (std::string_view t : kCarried) allowed.insert(std::string(t));
  host.use = [&](const std::string& name) -> kv::Result<kv::Table*> {
    const std::string n = kv::text::lower(trimmed(name));
    if (!allowed.count(n)) return kv::Status(kv::Code::kNotFound, "不是本系統的資料表:" + name);
    if (auto it = opened.find(n); it != opened.end()) return it->second.get();
    auto t = kv::Table::open(kv::joinPath(dataFolder(), n), kv::Table::Mode::kExclusive);
    if (!t.ok()) {
      if (t.status().code() == kv::Code::kInUse)
        return kv::Status(kv::Code::kInUse, std::string(kInUseMessage + 1) + "(" + n + ")");
      return t.status();
    }
    return opened.emplace(n, std::move(t.value())).first->second.get();
  };
  logText(ctx_, "", "@", "CMD", command);
  const shell::ScriptOutcome out = framework::runTableStatement(command, host, options_.statementTimeoutMs);
  kv::Status closed;
  for (auto& [n, t] : opened)
    if (kv::Status st = t->close(); !st.ok() && closed.ok()) closed = st;
  const bool ok = out.ok && closed.ok();
  const std::string error = out.ok ? closed.message() : out.error;
  logText(ctx_, "", "@", ok ? "CMDOK" : "CMDERR", ok ? command : error);
  if (!ok) {
    ctx_.msgbox("W指令" + command + "執行失敗:" + error);
    return RunEnd::kStayOpen;
  }
  ctx_.msgbox("S完成" + command + "指令,請繼續<@QUIT結束>");
  return RunEnd::kStayOpen;
}

bool DataMaintenance::clearRefusedJournal() {
  const std::string data = dataFolder();
  const kv::Status verdict = kv::inspectJournal(data);
  if (verdict.ok()) return true;
  if (!kv::isRefusedJournal(verdict)) {
    ctx_.msgbox("W" + verdict.message());
    return false;
  }
  // Only an administrator of this form may decide that the journal's images
  // are not to be restored.
  if (!mayDo(ctx_, 8, 1, right::kEdit)) {
    logText(ctx_, "KVTRANS.JNL", "JNL", "REFUSE", "無權限移開交易日誌");
    ctx_.msgbox("W" + verdict.message());
    return false;
  }
  if (ctx_.msgbox("Y" + verdict.message() + "\n\n是否將此交易日誌移到 bak 目錄保留?(其中記錄的資料不會還原)") !=
      shell::kYes)
    return false;
  auto moved = kv::setJournalAside(data, kv::joinPath(ctx_.startFolder, "bak"), 5000);
  if (!moved.ok()) {
    logText(ctx_, "KVTRANS.JNL", "JNL", "ERR", moved.status().message());
    ctx_.msgbox("W交易日誌無法移開:" + moved.status().message());
    return false;
  }
  logText(ctx_, "KVTRANS.JNL", "JNL", "ASIDE", moved.value());
  ctx_.msgbox("S交易日誌已移到 " + moved.value() + " 保留,未還原");
  return true;
}

RunEnd DataMaintenance::pack(std::string_view boxText, bool repair) {
  report_.clear();
  const std::string text = trimmed(boxText);
  if (!text.empty() && text[0] == '@') {
    const std::string command = text.substr(1);
    if (kv::text::upper(command) == "QUIT") {
      ctx_.msgbox("S結束資料維護");
      return RunEnd::kStayOpen;
    }
    return runCommand(command);
  }
  const PackCodes codes = packCodes(text, repair);
  const std::vector<std::string> tables = runTables();
  if (options_.env) options_.env->closeAll();
  if (!clearRefusedJournal()) return RunEnd::kStayOpen;
  if (anyHeld(tables)) {
    ctx_.msgbox(kInUseMessage);
    return RunEnd::kStayOpen;
  }
  PackTally tally;
  cancelled_ = false;
  PackUndo undo(datedFolder(kv::joinPath(ctx_.startFolder, "bak"), "pack_"));
  const PackPoll goOn(options_.poll, repair, 1000 * tables.size(), cancelled_);
  int done = 0;
  for (const std::string& name : tables) {
    const std::string path = kv::joinPath(dataFolder(), name);
    if (!goOn(1000 * static_cast<uint64_t>(done))) break;
    ++done;
    if (!repair && !kv::resolveExisting(path + ".dbf").empty()) {
      // A table whose files could not be kept is not packed: it could not
      // be put back.
      if (kv::Status kept = undo.keep(path); !kept.ok()) {
        tally.refused.push_back(name + "(" + why(kept) + ")");
        if (options_.progress) options_.progress(done);
        continue;
      }
    }
    if (repair) {
      repairTable(name, path, tally);
    } else if (!packTable(ctx_, name, path, codes, options_.statementTimeoutMs,
                          1000 * static_cast<uint64_t>(done - 1), goOn, tally)) {
      break;
    }
    if (options_.progress) options_.progress(done);
  }
  // Every table done: the bar at its end (too late to stop now).
  if (!cancelled_ && !repair && options_.poll) (void)goOn.finish();
  if (cancelled_) return putBackStoppedPack(ctx_, undo, report_);
  undo.discard();
  if (options_.progress) options_.progress(kMaintenanceTotal);
  tellPackOutcome(ctx_, tally, repair, report_);
  return RunEnd::kClose;
}

kv::Status DataMaintenance::copyDataFolder() {
  backup_ = datedFolder(kv::joinPath(ctx_.startFolder, "bak"));
  std::error_code ec;
  fs::create_directories(kv::joinPath(ctx_.startFolder, "bak"), ec);
  kv::Status st = copyToNewFolder(dataFolder(), backup_, {}, &skipped_);
  if (!st.ok()) {
    backup_.clear();
    return st;
  }
  // The builders' lock files, held by this run, are no data.
  for (const std::string& n : filesOf(backup_))
    if (kv::text::upper(n).find("_BUILD.LCK") != std::string::npos) (void)kv::removeFile(kv::joinPath(backup_, n));
  return st;
}

kv::Status DataMaintenance::fillScratch(const std::string& scratch, const std::string& source) {
  std::vector<std::string> tables(kQz, kQz + std::size(kQz));
  tables.insert(tables.end(), kCarried, kCarried + std::size(kCarried));
  const size_t listed = std::size(kQz);
  if (!shell::linked(ctx_)) tables.insert(tables.end(), kYq, kYq + std::size(kYq));
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::string& name = tables[i];
    const std::string from = kv::resolveExisting(kv::joinPath(source, name + ".dbf"));
    if (!from.empty()) {
      auto t = kv::Table::open(kv::joinPath(scratch, name), kv::Table::Mode::kExclusive);
      if (!t.ok()) return t.status();
      kv::AppendOptions o;
      if (name == "qzctm") o.renamed = {{"desc", "desc1"}};
      if (name == "qzcrm") {
        // The first row of each ticket number stays; the others go to a
        // side table beside the replaced files.
        std::set<uint32_t> keep;
        std::vector<uint32_t> others;
        {
          auto src = kv::Table::open(from, kv::Table::Mode::kShared);
          if (!src.ok()) return src.status();
          const int f = src.value()->fieldIndex("tradeno");
          std::set<std::string> seen;
          for (uint32_t r = 0;;) {
            auto n = src.value()->nextLive(r);
            if (!n.ok()) return n.status();
            if ((r = n.value()) == 0) break;
            auto v = f < 0 ? kv::Result<kv::Value>(kv::Value::text("")) : src.value()->get(r, f);
            if (!v.ok()) return v.status();
            const std::string key = kv::text::rtrim(v.value().kind() == kv::Value::Kind::kText ? v.value().asText() : "");
            if (seen.insert(key).second) keep.insert(r);
            else others.push_back(r);
          }
          if (!others.empty()) {
            std::vector<kv::FieldSpec> fields;
            for (const kv::FieldInfo& fi : src.value()->layout().fields)
              if (!(fi.flags & 0x01)) fields.push_back({fi.name, fi.type, fi.length, fi.decimals});
            std::error_code ec;
            fs::create_directories(kv::joinPath(ctx_.startFolder, "upd"), ec);
            duplicates_ = datedFolder(kv::joinPath(ctx_.startFolder, "upd"), "qzcrm_dup_") + ".dbf";
            auto side = kv::Table::create(duplicates_, fields);
            if (!side.ok()) return side.status();
            kv::AppendOptions so;
            std::set<uint32_t> dup(others.begin(), others.end());
            so.accept = [&](kv::Table&, uint32_t r, std::string_view) { return dup.count(r) > 0; };
            auto n = kv::appendFrom(*side.value(), from, so);
            if (!n.ok()) return n.status();
            KV_RETURN_IF_ERROR(side.value()->close());
          }
        }
        o.accept = [keep = std::move(keep)](kv::Table&, uint32_t r, std::string_view) { return keep.count(r) > 0; };
      }
      auto n = kv::appendFrom(*t.value(), from, o);
      if (!n.ok()) return kv::Status(n.status().code(), name + ":" + n.status().message());
      KV_RETURN_IF_ERROR(t.value()->reindex());
      KV_RETURN_IF_ERROR(t.value()->close());
      report_.push_back(name + ": " + std::to_string(n.value()) + " 筆");
    } else {
      report_.push_back(name + ": 無來源,保持空白");
    }
    if (options_.afterAppend) options_.afterAppend(name);
    if (options_.progress && (i < listed || i >= listed + std::size(kCarried)))
      options_.progress(static_cast<int>(i < listed ? i + 1 : i + 1 - std::size(kCarried)));
  }
  return kv::Status::Ok();
}

RunEnd DataMaintenance::structureUpdate(std::string_view boxText) {
  report_.clear();
  backup_.clear();
  duplicates_.clear();
  const std::string text = trimmed(boxText);
  const bool fromBackup = kv::text::upper(text) == "BAK\\";
  const bool empty = text == "NEW";
  const std::string data = dataFolder();
  if (!clearRefusedJournal()) return RunEnd::kStayOpen;

  std::vector<std::string> carried = runTables();
  carried.insert(carried.end(), kCarried, kCarried + std::size(kCarried));
  std::string source;
  if (!fromBackup && !empty) {
    // "SMP\" names the start folder's sample data, any other text a folder
    // read from the data folder.
    source = text == "SMP\\" ? folderFromText("SMP", ctx_.startFolder) : folderFromText(text, data);
    std::error_code ec;
    if (text.empty() || sameFolder(source, data)) {
      ctx_.msgbox("W資料回覆目錄不可為資料目錄本身,請輸入備份資料所在的目錄");
      return RunEnd::kStayOpen;
    }
    if (!fs::is_directory(source, ec)) {
      ctx_.msgbox("W資料回覆目錄不存在:" + text);
      return RunEnd::kStayOpen;
    }
  }
  if (!empty) {
    const std::vector<std::string> missing = missingTables(fromBackup ? data : source, carried);
    if (!missing.empty() &&
        ctx_.msgbox("Y下列資料表在資料回覆目錄中找不到,更新後將是空的:\n" + joinNames(missing) + "\n是否繼續?") !=
            shell::kYes)
      return RunEnd::kStayOpen;
  }

  if (options_.env) options_.env->closeAll();
  if (anyHeld(runTables())) {
    ctx_.msgbox(kInUseMessage);
    return RunEnd::kStayOpen;
  }
  ctx_.msgbox("C資料整理中,請稍後!");
  std::vector<const schema::DatabaseDef*> dbs;
  if (!shell::linked(ctx_)) dbs.push_back(&schema::yqCatalog());
  dbs.push_back(&schema::qzCatalog());
  schema::BuildOptions build;
  build.updFolder = kv::joinPath(ctx_.startFolder, "upd");
  build.beforeMoveStep = options_.beforeMoveStep;
  build.status = [this](const std::string& step) { ctx_.msgbox("C" + step); };
  std::error_code ec;
  fs::create_directories(build.updFolder, ec);
  build.prepare = [&] { return copyDataFolder(); };
  if (!empty) {
    build.fill = [&](const std::string& scratch) {
      ctx_.msgbox("C資料回覆中請稍後!");
      return fillScratch(scratch, fromBackup ? backup_ : source);
    };
  }
  kv::Status st = schema::buildDatabases(dbs, data, build);
  if (!st.ok()) {
    if (!duplicates_.empty()) {
      (void)kv::Table::erase(duplicates_);
      duplicates_.clear();
    }
    if (st.code() == kv::Code::kInUse) {
      report_.push_back(st.message());
      ctx_.msgbox(kInUseMessage);
      return RunEnd::kStayOpen;
    }
    ctx_.msgbox("W資料結構更新失敗,資料未變更:" + st.message() +
                (backup_.empty() ? std::string() : "\n備份於:" + backup_));
    return RunEnd::kStayOpen;
  }
  if (options_.progress) options_.progress(kMaintenanceTotal);
  std::string msg = "S資料結構更新完成\n備份於:" + backup_ + skippedNote(skipped_);
  if (!duplicates_.empty()) msg += "\n重複客服單號的資料另存於:" + duplicates_;
  ctx_.msgbox(msg);
  return RunEnd::kClose;
}

}  // namespace kv::admin
