#include "shell/ticket_reorganisation.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/journal.h"
#include "engine/durable.h"
#include "engine/os_file.h"
#include "engine/structural_index.h"
#include "engine/table.h"

namespace fs = std::filesystem;

namespace kv::shell {

namespace {

constexpr const char* kBackup = "qzcrm_reorg";
constexpr const char* kBackupTmp = "qzcrm_reorg.tmp";

std::string dataBase(const std::string& start) { return kv::joinPath(kv::joinPath(start, "data"), "qzcrm"); }
std::string updFolder(const std::string& start) { return kv::joinPath(start, "upd"); }

kv::Status renameFolder(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return kv::Status(kv::Code::kIoError, "無法將 " + from + " 改名為 " + to + ":" + ec.message());
  return kv::durable::syncFolder(kv::dirName(to));
}

std::string stamp() {
  kv::DateTime now = kv::DateTime::now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "_%s_%02d%02d%02d", now.date().dtos().c_str(), now.hour(), now.minute(), now.second());
  return buf;
}

kv::Status makeBackup(const std::string& start, const std::vector<std::string>& files) {
  std::string upd = updFolder(start);
  std::string tmp = kv::joinPath(upd, kBackupTmp);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  fs::create_directories(tmp, ec);
  if (ec) return kv::Status(kv::Code::kIoError, "無法建立 " + tmp + ":" + ec.message());
  for (const std::string& f : files) KV_RETURN_IF_ERROR(kv::durable::copyFile(f, kv::joinPath(tmp, kv::baseName(f))));
  KV_RETURN_IF_ERROR(kv::durable::syncFolder(tmp));
  return renameFolder(tmp, kv::joinPath(upd, kBackup));
}

// How often the long steps report their progress and write out what they
// hold (rows).
constexpr uint32_t kStride = 4096;

// The record numbers to keep: the first live row of each number, in number
// order.  The numbers are held packed (the key bytes and a record number
// each), so a million tickets take some 20 MB.
kv::Result<std::vector<uint32_t>> rowsToKeep(kv::Table& source, int keyField, const ReorganiseProgress& progress) {
  const kv::FieldInfo& f = source.layout().fields[static_cast<size_t>(keyField)];
  const size_t width = static_cast<size_t>(f.length);
  const uint32_t count = source.recordCount();
  std::string keys;
  std::vector<uint32_t> rows;
  keys.reserve(static_cast<size_t>(count) * width);
  rows.reserve(count);
  for (uint32_t r = 1; r <= count; ++r) {
    auto rec = source.recordView(r);
    if (!rec.ok()) return rec.status();
    if (progress && r % kStride == 0) progress(ReorganiseStep::kReading, r, count);
    if (source.isDeleted(rec.value())) continue;
    keys.append(rec.value().substr(f.offset, width));
    rows.push_back(r);
  }
  auto keyOf = [&](uint32_t i) { return std::string_view(keys).substr(static_cast<size_t>(i) * width, width); };
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Rows were taken in record order: a stable sort keeps the first row of
  // each number first.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keyOf(a) < keyOf(b); });
  std::vector<uint32_t> keep;
  keep.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i)
    if (i == 0 || keyOf(order[i]) != keyOf(order[i - 1])) keep.push_back(rows[order[i]]);
  return keep;
}

// Empties `target` and appends the rows `keep` of `source` with their memo
// texts.  The structural index is left off while the rows go in and built
// from them at the end in one pass, and the appends are written out every
// kStride rows, so memory stays bounded whatever the number of tickets.
kv::Status refill(kv::Table& target, kv::Table& source, const std::vector<uint32_t>& keep,
                  const ReorganiseProgress& progress) {
  KV_RETURN_IF_ERROR(target.zap());
  const std::string dbf = target.path();
  const std::string cdx = dbf.substr(0, dbf.size() - 4) + ".CDX";  // found in any letter case
  const bool indexed = target.structuralIndex() != nullptr;
  if (indexed) KV_RETURN_IF_ERROR(target.attachStructuralIndex(nullptr));
  const auto& fields = source.layout().fields;
  const uint64_t total = keep.size();
  uint64_t done = 0;
  for (uint32_t r : keep) {
    auto rec = source.readRecord(r);
    if (!rec.ok()) return rec.status();
    std::string row = rec.value();
    row[0] = ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      char t = fields[i].type;
      if (t == 'G' || t == 'W')
        return kv::Status(kv::Code::kUnsupported, "欄位 " + fields[i].name + " 的型態無法在重整時複製");
      if (t != 'M') continue;
      // The memo text moves to the emptied table's own memo file.
      auto v = source.get(rec.value(), static_cast<int>(i));
      if (!v.ok()) return v.status();
      std::fill(row.begin() + fields[i].offset, row.begin() + fields[i].offset + fields[i].length, ' ');
      KV_RETURN_IF_ERROR(target.set(row, static_cast<int>(i), v.value()));
    }
    auto appended = target.append(row);
    if (!appended.ok()) return appended.status();
    if (++done % kStride == 0) {
      KV_RETURN_IF_ERROR(target.flush());
      if (progress) progress(ReorganiseStep::kWriting, done, total);
    }
  }
  if (indexed) {
    KV_RETURN_IF_ERROR(target.flush());
    if (progress) progress(ReorganiseStep::kIndexing, 0, 1);
    auto idx = kv::openStructuralIndex(cdx, target.layout());
    if (!idx.ok()) return idx.status();
    if (!idx.value()) return kv::Status(kv::Code::kNotFound, "找不到索引檔 " + cdx);
    KV_RETURN_IF_ERROR(target.attachStructuralIndex(std::move(idx.value())));
  }
  return target.sync();
}

kv::Status verify(kv::Table& target, kv::Table& source, const std::vector<uint32_t>& keep, int keyField,
                  const ReorganiseProgress& progress) {
  KV_RETURN_IF_ERROR(target.refresh());
  if (target.recordCount() != keep.size())
    return kv::Status(kv::Code::kCorrupt, "重整後的資料表有 " + std::to_string(target.recordCount()) +
                                               " 筆,應為 " + std::to_string(keep.size()) + " 筆");
  const kv::FieldInfo& f = source.layout().fields[static_cast<size_t>(keyField)];
  std::string previous;
  for (uint32_t i = 0; i < keep.size(); ++i) {
    if (progress && (i + 1) % kStride == 0) progress(ReorganiseStep::kChecking, i + 1, keep.size());
    auto got = target.readRecord(i + 1);
    auto want = source.readRecord(keep[i]);
    if (!got.ok()) return got.status();
    if (!want.ok()) return want.status();
    std::string key = got.value().substr(f.offset, f.length);
    if (key != want.value().substr(f.offset, f.length) || (i > 0 && key <= previous))
      return kv::Status(kv::Code::kCorrupt, "重整後的資料表第 " + std::to_string(i + 1) + " 筆不是應有的客服單");
    previous = key;
  }
  return kv::Status::Ok();
}

}  // namespace

kv::Status recoverReorganisation(const std::string& startFolder) {
  std::string upd = updFolder(startFolder);
  std::error_code ec;
  fs::remove_all(kv::joinPath(upd, kBackupTmp), ec);
  std::string backup = kv::joinPath(upd, kBackup);
  if (!fs::is_directory(backup, ec)) return kv::Status::Ok();
  std::string data = kv::dirName(dataBase(startFolder));
  // Every file of the copy goes back over the table's files, each through a
  // synced copy renamed into place; files of the table that the copy lacks
  // (an index made after the copy) go.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(backup, ec)) kept.push_back(e.path().string());
  for (const std::string& current : kv::filesOfName(dataBase(startFolder))) {
    bool inCopy = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return kv::baseName(k) == kv::baseName(current); });
    if (!inCopy) KV_RETURN_IF_ERROR(kv::removeFile(current));
  }
  for (const std::string& k : kept) {
    std::string target = kv::joinPath(data, kv::baseName(k));
    std::string tmp = target + ".rtmp";
    KV_RETURN_IF_ERROR(kv::durable::copyFile(k, tmp));
    fs::rename(tmp, target, ec);
    if (ec) return kv::Status(kv::Code::kIoError, "無法還原 " + target + ":" + ec.message());
  }
  KV_RETURN_IF_ERROR(kv::durable::syncFolder(data));
  fs::remove_all(backup, ec);
  if (ec) return kv::Status(kv::Code::kIoError, "無法刪除 " + backup + ":" + ec.message());
  return kv::durable::syncFolder(upd);
}

ReorganiseOutcome reorganiseTickets(RuntimeContext& ctx, const ReorganiseProgress& progress) {
  auto failed = [](const std::string& what, const kv::Status& st) {
    return ReorganiseOutcome{ReorganiseOutcome::kFailed, "客服單重整失敗(" + what + ":" + st.message() + "),客服單未變更"};
  };
  auto failedMidway = [](const std::string& what, const kv::Status& st) {
    return ReorganiseOutcome{ReorganiseOutcome::kFailed,
                             "客服單重整失敗(" + what + ":" + st.message() +
                                 "),原客服單保留於 upd\\qzcrm_reorg,下次啟動時自動還原"};
  };
  // A rewrite of the table killed part-way (the emptying before the refill)
  // leaves the folder's journal hot; it is rolled back first, while nobody
  // holds the table: its recovery rebuilds the index from the table.
  if (kv::Status st = kv::recoverFolder(kv::dirName(dataBase(ctx.startFolder)), 10000); !st.ok())
    return failed("還原中斷的重整", st);
  if (kv::Status st = recoverReorganisation(ctx.startFolder); !st.ok()) return failed("還原中斷的重整", st);

  auto opened = kv::Table::open(dataBase(ctx.startFolder), kv::Table::Mode::kExclusive);
  if (!opened.ok()) {
    if (opened.status().code() == kv::Code::kInUse || opened.status().code() == kv::Code::kLocked)
      return {ReorganiseOutcome::kInUse, {}};
    return failed("開啟客服單", opened.status());
  }
  kv::Table& target = *opened.value();
  int keyField = target.fieldIndex("tradeno");
  if (keyField < 0) return failed("客服單", kv::Status(kv::Code::kCorrupt, "沒有欄位 tradeno"));
  if (kv::Status st = target.flush(); !st.ok()) return failed("客服單", st);

  std::vector<std::string> files = kv::filesOfName(dataBase(ctx.startFolder));
  if (kv::Status st = makeBackup(ctx.startFolder, files); !st.ok()) return failed("備份客服單", st);

  std::string backupBase = kv::joinPath(kv::joinPath(updFolder(ctx.startFolder), kBackup), kv::baseName(target.path()));
  auto src = kv::Table::open(backupBase, kv::Table::Mode::kExclusive);
  if (!src.ok()) return failed("開啟備份", src.status());
  auto keep = rowsToKeep(*src.value(), keyField, progress);
  if (!keep.ok()) return failed("讀取客服單", keep.status());
  // From here a failure leaves the copy in upd/, and the next start puts
  // the original tickets back from it.
  if (kv::Status st = refill(target, *src.value(), keep.value(), progress); !st.ok()) return failedMidway("重整客服單", st);
  if (kv::Status st = verify(target, *src.value(), keep.value(), keyField, progress); !st.ok()) return failedMidway("檢查客服單", st);
  (void)src.value()->close();
  if (kv::Status st = target.close(); !st.ok()) return failedMidway("關閉客服單", st);
  std::string upd = updFolder(ctx.startFolder);
  // A second reorganisation within the same second keeps its copy beside the first.
  std::string base = kv::joinPath(upd, std::string("qzcrm") + stamp());
  std::string keptAs = base;
  std::error_code ec;
  for (int i = 2; fs::exists(keptAs, ec); ++i) keptAs = base + "_" + std::to_string(i);
  if (kv::Status st = renameFolder(kv::joinPath(upd, kBackup), keptAs); !st.ok())
    return failedMidway("保留原客服單", st);
  return {ReorganiseOutcome::kDone, {}};
}

}  // namespace kv::shell
