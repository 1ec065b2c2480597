/*
 * Appends event rows to syskvlog and, at start-up, moves a log that has grown too long into a CSV
 * file. Events go through insertlog, which sends them to the remote store or to the local table;
 * the local table is made at need by createMissing and opened and closed for each row.
 * prepareActivityLog counts the rows under shared access, takes the table exclusively, has
 * writeTableCsv write them and only then empties it. That exclusive hold must last from the
 * reading to the emptying, or a row added in between would be lost.
 */
#include "shell/activity_log.h"

#include "shell/remote_procedures.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/big5.h"
#include "engine/temp_names.h"
#include "engine/text.h"
#include "shell/msgbox.h"
#include "shell/settings_positions.h"
#include "shell/temp_files.h"

namespace kv::shell {

// The remote branch of insertlog passes its ten values by position in this order, so a change here
// must be made there too.
const LogFieldSpec kSyskvlogFields[10] = {
    {"datadate", 'D', 8},   {"sysname", 'C', 20}, {"tradeno", 'C', 20}, {"starttime", 'C', 15},
    {"cmdname", 'C', 15},   {"hostid", 'C', 20},  {"osuser", 'C', 20},  {"dbuser", 'C', 20},
    {"okmark", 'C', 15},    {"transnote", 'C', 20},
};

const LogFieldSpec kSysopFields[4] = {
    {"datadate", 'D', 8}, {"addkey", 'C', 20}, {"addfno", 'C', 20}, {"addrem", 'C', 40}};

namespace {

const std::string& folderOf(const RuntimeContext& ctx, const ActivityLogParams& p) {
  return p.folder.empty() ? ctx.startFolder : p.folder;
}

kv::DateTime now(const ActivityLogParams& p) { return p.clock ? p.clock() : kv::DateTime::now(); }

// Writes the bytes of `from` into the new file `to`; an existing `to` is
// left alone (it counts as created).
kv::Status copyIntoNew(const std::string& from, const std::string& to) {
  auto src = kv::File::open(from, kv::File::Access::kReadOnly);
  if (!src.ok()) return src.status();
  auto size = src.value()->size();
  if (!size.ok()) return size.status();
  std::string bytes(static_cast<size_t>(*size), '\0');
  KV_RETURN_IF_ERROR(src.value()->readExact(0, bytes.data(), bytes.size()));
  auto dst = kv::File::create(to, /*exclusive=*/true);
  if (!dst.ok()) return dst.status().code() == kv::Code::kInvalid ? kv::Status::Ok() : dst.status();
  kv::Status st = dst.value()->write(0, bytes);
  if (st.ok()) st = dst.value()->sync();
  // A partial file would pass the existence test of createMissing at the next call and be taken
  // for the table.
  if (!st.ok()) (void)kv::removeFile(to);
  return st;
}

// Creates the free table `name` in `folder` unless a table of that name
// exists: built under a temporary name, then hard-linked to its own name,
// which fails without touching anything when another process got there
// first (where the folder has no hard links, the name is created
// exclusively and the bytes copied in).  The table has no memo or index
// file, so the .DBF is all of it.
template <size_t N>
kv::Status createMissing(const std::string& folder, const char* name, const LogFieldSpec (&fields)[N]) {
  const std::string stem = kv::joinPath(folder, name);
  if (!kv::resolveExisting(stem + ".dbf").empty()) return kv::Status::Ok();
  std::vector<kv::FieldSpec> specs;
  for (const LogFieldSpec& f : fields) specs.push_back({f.name, f.type, f.width});
  const std::string tmp = kv::joinPath(folder, kv::newTempName());
  auto t = kv::Table::create(tmp, specs);
  if (!t.ok()) return t.status();
  const std::string built = t.value()->path();
  KV_RETURN_IF_ERROR(t.value()->close());
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string target = kv::joinPath(folder, upper + ".DBF");
  kv::Status st = kv::Status::Ok();
  // EEXIST means another process made the table first, which counts as success. Other errors go on
  // to the copy, whose status is the one returned. The temporary name can be removed in each case,
  // because a linked file lives on under its second name.
  if (::link(built.c_str(), target.c_str()) != 0 && errno != EEXIST) {
    // A shared folder without hard links: create the name exclusively and
    // copy the new table's bytes into it.
    st = copyIntoNew(built, target);
  }
  (void)kv::removeFile(built);
  return st;
}

kv::Status setText(kv::Table& t, std::string& rec, const char* field, std::string_view v) {
  return t.set(rec, field, kv::Value::text(v));
}

// Formats one stored field; an unhandled type gives an empty value, so the columns stay aligned
// with the header. A character field holding AB "x" and trailing blanks becomes "AB ""x""".
std::string csvField(const kv::FieldInfo& f, std::string_view raw) {
  switch (f.type) {
    case 'C': {
      std::string out = "\"";
      for (char c : kv::text::rtrim(raw)) {
        // Comparing single bytes is enough in Big5 text: the second byte of a character is never
        // 0x22, the quote.
        if (c == '"') out += '"';
        out += c;
      }
      return out + "\"";
    }
    case 'L':
      return (raw == "T" || raw == "t" || raw == "Y" || raw == "y") ? "T" : "F";
    case 'D':
    case 'N':
    case 'F':
      return kv::text::trim(raw);
    default:
      return {};
  }
}

}  // namespace

kv::Status Crtkvlog(const RuntimeContext& ctx, const ActivityLogParams& params) {
  return createMissing(folderOf(ctx, params), "syskvlog", kSyskvlogFields);
}

kv::Status Crtsysop(const RuntimeContext& ctx, const ActivityLogParams& params) {
  return createMissing(folderOf(ctx, params), "sysop", kSysopFields);
}

std::string controlWord(std::string_view control) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"NEWBTN", "新增"},  {"SEABTN", "查詢"},   {"EDITBTN", "修改"}, {"DELBTN", "刪除"},
      {"SAVEBTN", "存檔"}, {"ABORTBTN", "放棄"}, {"PRNBTN", "列印"}, {"SHOWBTN", "調整"},
  };
  const std::string key = kv::text::upper(kv::text::trim(control));
  for (const auto& [name, word] : kWords) {
    if (key == name) return kv::big5::lit(word);
  }
  return std::string(control);
}

std::pair<std::string, std::string> splitMachineId(std::string_view id) {
  const size_t hash = id.find('#');
  if (hash == std::string_view::npos) return {kv::text::trim(id), std::string()};
  // Only the first # splits: "PC1#a#b" gives host "PC1" and user "a#b".
  return {kv::text::trim(id.substr(0, hash)), kv::text::trim(id.substr(hash + 1))};
}

std::string machineIdentification() {
  char host[256] = {0};
  // The size passed leaves the last byte zero, so a cut name is still terminated. On failure the
  // host part is blank.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string user;
  // The effective user's account comes first; USER is asked only when that gives no name.
  if (const passwd* pw = ::getpwuid(::geteuid())) user = pw->pw_name;
  if (user.empty()) {
    if (const char* u = std::getenv("USER")) user = u;
  }
  return std::string(host) + "#" + user;
}

kv::Status insertlog(const RuntimeContext& ctx, std::string_view place, std::string_view object,
                     std::string_view control, std::string_view mark, std::string_view note,
                     std::string_view suffix, std::string_view kind, const ActivityLogParams& params) {
  // Only "0" stops a row here, whereas runRow and the archive need "1"; with another value
  // ordinary rows are still written.
  if (loggingOff(ctx)) return kv::Status::Ok();
  // Only the time of day comes from this clock; the row's date is ctx._xToday.
  const kv::DateTime at = now(params);
  // splitMachineId returns strings of its own, so host and user outlive the temporary text they
  // are cut from.
  const auto [host, user] = splitMachineId(params.machineId.empty() ? machineIdentification() : params.machineId);
  if (kv::text::upper(kv::text::trim(kind)) == "SQL") {
    return insertRemoteLog(ctx, suffix,
                           {ctx._xToday.dtos(), std::string(place), std::string(object), at.hhmmss(),
                            controlWord(control), host, user, ctx._xNowuser, std::string(mark), std::string(note)});
  }

  const std::string& folder = folderOf(ctx, params);
  const std::string path = kv::joinPath(folder, "syskvlog");
  if (kv::resolveExisting(path + ".dbf").empty()) KV_RETURN_IF_ERROR(Crtkvlog(ctx, params));
  auto t = kv::Table::open(path, kv::Table::Mode::kShared, params.openWait);
  if (!t.ok()) return t.status();
  kv::Table& log = *t.value();
  std::string rec = log.blankRecord();
  KV_RETURN_IF_ERROR(log.set(rec, "datadate", kv::Value::date(ctx._xToday)));
  KV_RETURN_IF_ERROR(setText(log, rec, "sysname", place));
  KV_RETURN_IF_ERROR(setText(log, rec, "tradeno", object));
  KV_RETURN_IF_ERROR(setText(log, rec, "starttime", at.hhmmss()));
  KV_RETURN_IF_ERROR(setText(log, rec, "cmdname", controlWord(control)));
  KV_RETURN_IF_ERROR(setText(log, rec, "hostid", host));
  KV_RETURN_IF_ERROR(setText(log, rec, "osuser", user));
  KV_RETURN_IF_ERROR(setText(log, rec, "dbuser", ctx._xNowuser));
  KV_RETURN_IF_ERROR(setText(log, rec, "okmark", mark));
  KV_RETURN_IF_ERROR(setText(log, rec, "transnote", note));
  auto appended = log.append(rec);
  if (!appended.ok()) return appended.status();
  // A fault at closing is returned too, so the caller does not take the row for stored.
  return log.close();
}

namespace {

// The kind is fixed to "DBF", so these rows go to the local table even where other events are sent
// to the remote store.
kv::Status runRow(const RuntimeContext& ctx, const char* place, const ActivityLogParams& params) {
  if (!loggingOn(ctx)) return kv::Status::Ok();
  return insertlog(ctx, kv::big5::lit(place), ctx._xSysidkey, "QZJEX", "", "", "", "DBF", params);
}

}  // namespace

kv::Status logEntry(const RuntimeContext& ctx, const ActivityLogParams& params) {
  return runRow(ctx, "進入系統", params);
}
kv::Status logLoginFailed(const RuntimeContext& ctx, const ActivityLogParams& params) {
  return runRow(ctx, "密碼錯EXIT", params);
}
kv::Status logExit(const RuntimeContext& ctx, const ActivityLogParams& params) {
  return runRow(ctx, "離開系統", params);
}

kv::Result<uint64_t> writeTableCsv(kv::Table& table, const std::string& path) {
  auto created = kv::File::create(path, /*exclusive=*/true);
  if (!created.ok()) return created.status();
  std::unique_ptr<kv::File> out = std::move(created).value();
  const auto& fields = table.layout().fields;
  std::string buf;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type == 'M') continue;
    // buf holds only the header line at this point, so empty means first column. The rows share
    // the buffer with what came before them, which is why they need the `first` flag.
    if (!buf.empty()) buf += ',';
    buf += kv::text::lower(fields[i].name);
  }
  buf += "\r\n";
  uint64_t offset = 0, rows = 0;
  KV_RETURN_IF_ERROR(table.refresh());
  for (uint32_t r = 1; r <= table.recordCount(); ++r) {
    auto rec = table.recordView(r);
    if (!rec.ok()) return rec.status();
    // recordCount includes deleted rows; they are neither written nor counted, so the returned
    // number can be smaller.
    if (table.isDeleted(*rec)) continue;
    bool first = true;
    for (const kv::FieldInfo& f : fields) {
      if (f.type == 'M') continue;
      if (!first) buf += ',';
      first = false;
      buf += csvField(f, rec->substr(f.offset, f.length));
    }
    buf += "\r\n";
    ++rows;
    // Writes out in chunks of 65536 bytes or a little more, checked after each whole row, so a
    // large log does not pile up in memory. A failure here leaves a partial file for the caller to
    // remove.
    if (buf.size() >= 1 << 16) {
      KV_RETURN_IF_ERROR(out->write(offset, buf));
      offset += buf.size();
      buf.clear();
    }
  }
  KV_RETURN_IF_ERROR(out->write(offset, buf));
  // prepareActivityLog empties the table on the strength of this function's result, so the bytes
  // must be on disk first.
  KV_RETURN_IF_ERROR(out->sync());
  out.reset();  // closes the file
  return rows;
}

ArchiveResult prepareActivityLog(const RuntimeContext& ctx, const ActivityLogParams& params) {
  ArchiveResult result;
  if (!loggingOn(ctx)) return result;
  auto fail = [&](kv::Status st) {
    result.outcome = ArchiveOutcome::kFailed;
    result.status = std::move(st);
    ctx.msgbox("W異動記錄檔封存失敗,記錄保留至下次封存: " + result.status.message());
    return result;
  };
  const std::string& folder = folderOf(ctx, params);
  if (kv::Status st = Crtkvlog(ctx, params); !st.ok()) return fail(st);
  const std::string path = kv::joinPath(folder, "syskvlog");

  // The count needs only shared access, so a start that has nothing to archive does not ask for
  // the table exclusively. The handle is closed before the exclusive open, which it would block.
  uint32_t count = 0;
  {
    auto shared = kv::Table::open(path, kv::Table::Mode::kShared, params.openWait);
    if (!shared.ok()) return fail(shared.status());
    count = shared.value()->recordCount();
    if (kv::Status st = shared.value()->close(); !st.ok()) return fail(st);
  }
  // With the default of 10000, a log of 10000 rows stays and one of 10001 is archived.
  if (count <= params.archiveThreshold) {
    result.outcome = ArchiveOutcome::kNotNeeded;
    return result;
  }
  ctx.msgbox("C封存異動記錄檔中,請稍後.........");
  std::unique_ptr<kv::Table> log;
  for (;;) {
    auto ex = kv::Table::open(path, kv::Table::Mode::kExclusive, params.openWait);
    if (ex.ok()) {
      log = std::move(ex).value();
      break;
    }
    // Only a busy table is worth asking the user about; other faults end the archive at once.
    if (ex.status().code() != kv::Code::kInUse && ex.status().code() != kv::Code::kLocked) return fail(ex.status());
    if (ctx.msgbox("Y異動記錄檔使用中無法封存,下次封存(是)或要等待(否)") != kNo) {
      result.outcome = ArchiveOutcome::kPostponed;
      return result;
    }
  }

  const std::string upd = kv::joinPath(folder, "upd");
  if (kv::Status st = ensureFolder(upd); !st.ok()) return fail(st);
  const kv::DateTime at = now(params);
  char hour[3];
  std::snprintf(hour, sizeof hour, "%02d", at.hour());
  const std::string base = kv::joinPath(upd, "kvlog" + ctx._xToday.dtos() + "_" + hour);
  for (int n = 1;; ++n) {
    std::string csv = base + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".csv";
    if (!kv::resolveExisting(csv).empty()) continue;
    auto written = writeTableCsv(*log, csv);
    // The two failures differ in ownership: a file that took the name first belongs to someone
    // else and is kept, while a partial one from this run is removed.
    if (!written.ok()) {
      // A name taken meanwhile by another file: try the next suffix.
      if (written.status().code() == kv::Code::kInvalid && !kv::resolveExisting(csv).empty()) continue;
      (void)kv::removeFile(csv);
      return fail(written.status());
    }
    result.csvPath = csv;
    result.rows = *written;
    break;
  }
  // The table has been held exclusively since before it was read, so no row can have been added
  // that the file lacks.
  if (kv::Status st = log->zap(); !st.ok()) return fail(st);
  if (kv::Status st = log->close(); !st.ok()) return fail(st);
  result.outcome = ArchiveOutcome::kArchived;
  return result;
}

}  // namespace kv::shell
