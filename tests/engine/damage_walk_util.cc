/*
 * Opens a table that may be damaged and drives its readers and memo writer, gathering error
 * messages, a hang flag and memo byte counts in one DamageWalk. walkDamagedTable opens the table
 * and lends it, with the result, to a Walker. For each order, scan steps through the rows and
 * collects a few keys, which seeks then looks up in the tag orders. Memo reads follow, and the
 * memo writes come last so that everything before them meets the files as they were given.
 * namesTableFile stands apart and lets callers check the gathered messages.
 */
#include "engine/damage_walk_util.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "engine/cdx.h"
#include "engine/table.h"
#include "engine/table_order.h"

namespace kv::testutil {

namespace {

// An empty path or a file that cannot be examined counts as 0 bytes.
uint64_t fileSize(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The block size in the memo file's header (0 stands for 1).
uint32_t memoBlockSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Zeroed first, so a missing or short file reads as block size 0 and ends up as 1. The size is
  // big-endian in bytes 6 and 7: 00 40 gives 64.
  char h[8] = {};
  in.read(h, sizeof h);
  const uint32_t bs = (static_cast<uint8_t>(h[6]) << 8) | static_cast<uint8_t>(h[7]);
  return bs == 0 ? 1 : bs;
}

class Walker {
 public:
  Walker(Table& t, DamageWalk& out) : t_(t), out_(out) {}

  // Records a failure and returns whether the status was good, so callers can use it as the
  // condition for going on.
  bool note(const Status& st) {
    if (!st.ok()) out_.errors.push_back(st.message());
    return st.ok();
  }

  // Scans one order from the top to the end, then from the bottom back; the
  // keys of the first rows are kept for seeks.
  void scan(const std::string& tag, std::vector<std::string>& keys) {
    TableOrder o(t_);
    if (!note(o.setOrder(tag))) return;
    // Widened to 64 bits before adding, so a damaged record count near the 32-bit limit cannot
    // wrap to a tiny bound. With 1000 rows, step 1017 marks the scan endless.
    const uint64_t bound = uint64_t{t_.recordCount()} + 16;
    if (note(o.goTop())) {
      uint64_t steps = 0;
      while (!o.eof()) {
        if (keys.size() < 3 && !o.currentKey().empty()) keys.push_back(o.currentKey());
        if (++steps > bound) {
          out_.endless = true;
          break;
        }
        // A failed skip ends this direction only; the pass from the bottom still runs.
        if (!note(o.skip(1))) break;
      }
    }
    if (note(o.goBottom())) {
      uint64_t steps = 0;
      while (!o.bof() && !o.eof()) {
        if (++steps > bound) {
          out_.endless = true;
          break;
        }
        if (!note(o.skip(-1))) break;
      }
    }
  }

  void seeks(const std::string& tag, const std::vector<std::string>& keys) {
    TableOrder o(t_);
    if (!note(o.setOrder(tag))) return;
    // keys may be empty when the scan failed early; the two boundary seeks below still run.
    for (const std::string& k : keys) {
      for (auto mode : {TableOrder::SeekMode::kExact, TableOrder::SeekMode::kLeading, TableOrder::SeekMode::kNear}) {
        auto r = o.seekKey(k, mode);
        if (!r.ok()) note(r.status());
      }
    }
    // Keys before and after every entry.
    (void)note(o.seekKey(std::string(1, '\0'), TableOrder::SeekMode::kNear).status());
    (void)note(o.seekKey(std::string(4, '\xFF'), TableOrder::SeekMode::kNear).status());
  }

  void memos() {
    std::vector<int> fields;
    for (size_t i = 0; i < t_.layout().fields.size(); ++i) {
      const char type = t_.layout().fields[i].type;
      // The field types whose content lives in the memo file: memo, general and blob.
      if (type == 'M' || type == 'G' || type == 'W') fields.push_back(static_cast<int>(i));
    }
    for (uint32_t r = 1; r <= t_.recordCount(); ++r) {
      auto rec = t_.readRecord(r);
      if (!note(rec.status())) break;
      for (int f : fields) {
        auto v = t_.get(*rec, f);
        // A bad memo is noted and the next one is still tried, while an unreadable record ends the
        // loop.
        if (!v.ok()) note(v.status());
      }
    }
  }

  void memoWrites(const std::string& memoPath) {
    int field = -1;
    for (size_t i = 0; i < t_.layout().fields.size() && field < 0; ++i)
      if (t_.layout().fields[i].type == 'M') field = static_cast<int>(i);
    // Without an M field or a memo file nothing is written, and both byte counts stay 0.
    if (field < 0 || memoPath.empty()) return;
    const uint32_t bs = memoBlockSize(memoPath);
    const uint64_t before = fileSize(memoPath);
    const std::string texts[] = {std::string(150, 'a'), std::string(300, 'b')};
    // A new memo, then the first row's memo written over (in place when it fits).
    auto fresh = t_.writeMemo(0, texts[0]);
    if (!fresh.ok()) note(fresh.status());
    // Text plus its 8-byte header, rounded up to whole blocks, plus one block of allowance. With
    // 64-byte blocks, 150 characters give 158, rounded to 192, plus 64 makes 256. It is added even
    // when the write failed, so the total is an upper limit for the growth.
    out_.memoWritten += (texts[0].size() + 8 + bs - 1) / bs * bs + bs;
    if (t_.recordCount() > 0) {
      auto rec = t_.readRecord(1);
      if (note(rec.status())) {
        std::string r = *rec;
        if (note(t_.set(r, field, Value::text(texts[1])))) note(t_.writeRecord(1, r));
        out_.memoWritten += (texts[1].size() + 8 + bs - 1) / bs * bs + bs;
      }
    }
    const uint64_t after = fileSize(memoPath);
    // The sizes are unsigned, so a file that shrank must be reported as 0 rather than as a huge
    // wrapped difference.
    out_.memoGrowth = after > before ? after - before : 0;
  }

 private:
  Table& t_;
  DamageWalk& out_;
};

}  // namespace

DamageWalk walkDamagedTable(const std::string& stem, bool writeMemos) {
  DamageWalk out;
  auto t = Table::open(stem, Table::Mode::kShared);
  if (!t.ok()) {
    out.errors.push_back(t.status().message());
    return out;
  }
  out.opened = true;
  Table& table = **t;
  Walker w(table, out);
  std::vector<std::string> tags = {""};
  // The cast gives null when there is no structural index or it is of another kind; then only the
  // physical order, the empty tag, is walked.
  if (auto* idx = dynamic_cast<CdxIndex*>(table.structuralIndex())) {
    for (const auto& tag : idx->tags()) tags.push_back(tag.name);
  }
  for (const std::string& tag : tags) {
    std::vector<std::string> keys;
    w.scan(tag, keys);
    if (!tag.empty()) w.seeks(tag, keys);
  }
  w.memos();
  if (writeMemos) w.memoWrites(table.memoPath());
  w.note(table.close());
  return out;
}

bool namesTableFile(const std::string& message, const std::string& name) {
  for (const char* ext : {".DBF", ".FPT", ".CDX"}) {
    const std::string file = name + ext;
    // The name may stand anywhere in the message, for instance at the end of a path. Adding on the
    // left side keeps the test right for messages shorter than the name, where a subtraction would
    // wrap.
    for (size_t i = 0; i + file.size() <= message.size(); ++i)
      if (strncasecmp(message.data() + i, file.data(), file.size()) == 0) return true;
  }
  return false;
}

}  // namespace kv::testutil
