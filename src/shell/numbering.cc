#include "shell/numbering.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/cdx.h"
#include "engine/table.h"
#include "engine/table_order.h"
#include "engine/text.h"
#include "engine/transaction.h"
#include "engine/workspace.h"
#include "shell/settings_positions.h"

namespace kv::shell {

namespace {

constexpr char kLockedMessage[] = "S目前檔案被鎖定,請重試";

// A failed Result carrying a message text for msgbox.
kv::Status refusal(kv::Code code, std::string message) { return kv::Status(code, std::move(message)); }

// An engine failure as a message text: a lock whose wait was given up gets the
// lock message, anything else a stop box naming the fault.
kv::Status engineFault(const kv::Status& st) {
  if (st.code() == kv::Code::kLocked || st.code() == kv::Code::kInUse) {
    return refusal(st.code(), kLockedMessage);
  }
  return refusal(st.code(), "W單號計數檔無法使用,無法取號: " + st.message());
}

// The leading number of a text as the old VAL() read it: blanks before it
// skipped, then digits up to the first other character; none is 0.
long long leadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  long long n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

std::string zeroFilled(long long n, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", digits, n);
  return buf;
}

long long power10(int digits) {
  long long p = 1;
  for (int i = 0; i < digits; ++i) p *= 10;
  return p;
}

bool isTake(std::string_view mode) { return kv::text::trim(mode) == "1"; }

// The caller's wait; a wait without limit sleeps until the lock is free.
kv::LockWait waitOf(const NumberingParams& p) {
  kv::LockWait w = p.lockWait;
  w.block = w.timeoutMs == kv::LockWait::kUnlimited;
  return w;
}

// Opens a table shared.  The open reads the header under the table's write
// lock, which a workstation holding the file lock also holds; a refused open
// is retried as the lock wait says (without limit, or while onRetry agrees).
kv::Result<std::unique_ptr<kv::Table>> openShared(std::string_view path, const NumberingParams& p) {
  for (;;) {
    auto t = kv::Table::open(std::string(path), kv::Table::Mode::kShared, waitOf(p));
    if (t.ok()) return std::move(t).value();
    const bool retry = t.status().code() == kv::Code::kLocked &&
                       (p.lockWait.timeoutMs == kv::LockWait::kUnlimited || (p.lockWait.onRetry && p.lockWait.onRetry()));
    if (!retry) return engineFault(t.status());
  }
}

kv::Result<int> fieldOf(kv::Table& t, std::string_view name) {
  int f = t.fieldIndex(kv::text::trim(name));
  if (f < 0) {
    return refusal(kv::Code::kNotFound,
                   "W單號計數檔無法使用,無法取號: " + t.path() + " 沒有欄位 " + std::string(name));
  }
  return f;
}

void probe(const NumberingParams& p, std::string_view stage) {
  if (p.probe) p.probe(stage);
}

// The raw bytes of field `f` in a record view.
std::string_view fieldBytes(const kv::Table& t, std::string_view record, int f) {
  const kv::FieldInfo& fi = t.layout().fields[static_cast<size_t>(f)];
  if (record.size() < fi.offset + fi.length) return {};
  return record.substr(fi.offset, fi.length);
}

// A table for one call: the one p.keepOpen holds for `path` (its row count
// re-read), else one opened now, which p.keepOpen then keeps.  `owned` is set
// when the call must close it.
kv::Result<kv::Table*> acquire(std::string_view path, const NumberingParams& p, std::unique_ptr<kv::Table>& owned) {
  const std::string key(path);
  if (p.keepOpen) {
    if (kv::Table* held = p.keepOpen->find(key)) {
      kv::Status st = held->refresh();
      if (st.ok()) return held;
      p.keepOpen->drop(key);
    }
  }
  auto t = openShared(path, p);
  if (!t.ok()) return t.status();
  if (p.keepOpen) return p.keepOpen->hold(key, std::move(t).value());
  owned = std::move(t).value();
  return owned.get();
}

// A counter table for one call: its Table, the counter field, and the file
// lock held during a take.  The destructor releases the lock on every early
// return, and closes a kept table whose call failed, so the next call opens
// it afresh.
class CounterTable {
 public:
  static kv::Result<std::unique_ptr<CounterTable>> open(std::string_view path, std::string_view field,
                                                        const NumberingParams& p) {
    std::unique_ptr<CounterTable> c(new CounterTable(path, p));
    auto t = acquire(path, p, c->owned_);
    if (!t.ok()) return t.status();
    c->table_ = *t;
    auto f = fieldOf(*c->table_, field);
    if (!f.ok()) return f.status();
    c->field_ = *f;
    probe(p, "opened");
    return c;
  }
  ~CounterTable() {
    if (!table_) return;
    if (table_->fileLocked()) (void)table_->unlockFile();
    if (!owned_ && !done_) params_.keepOpen->drop(path_);
  }

  kv::Table& table() { return *table_; }
  int field() const { return field_; }

  kv::Status lock() { return table_->lockFile(waitOf(params_)); }  // re-reads the table
  kv::Status unlock() { return table_->unlockFile(); }

  // Before the counter is read: a take takes the file lock (which re-reads
  // the table), a preview re-reads the table's row count.
  kv::Status beginRead(bool take) {
    if (!take) return table_->refresh();
    KV_RETURN_IF_ERROR(lock());
    probe(params_, "locked");
    return kv::Status::Ok();
  }

  // Stores `value` in the counter field of `recno` (0: a new row).
  kv::Status store(uint32_t recno, const std::string& value) {
    std::string rec;
    if (recno == 0) {
      rec = table_->blankRecord();
    } else {
      auto r = table_->readRecord(recno);
      if (!r.ok()) return r.status();
      rec = std::move(r).value();
    }
    KV_RETURN_IF_ERROR(table_->set(rec, field_, kv::Value::text(value)));
    if (recno == 0) return table_->append(rec).status();
    return table_->writeRecord(recno, rec);
  }

  // The end of a call: a take stores the counter and releases the lock; then
  // the table is closed unless it is kept open.  Returns `number` or the
  // fault.
  kv::Result<std::string> finish(bool take, uint32_t recno, const std::string& value, std::string number) {
    if (take) {
      kv::Status st = store(recno, value);
      if (!st.ok()) return engineFault(st);
      probe(params_, "written");
      st = unlock();
      if (!st.ok()) return engineFault(st);
    }
    if (owned_) {
      kv::Status st = owned_->close();
      if (!st.ok()) return engineFault(st);
    }
    done_ = true;
    return number;
  }

 private:
  CounterTable(std::string_view path, const NumberingParams& p) : path_(path), params_(p) {}
  std::string path_;
  const NumberingParams& params_;
  std::unique_ptr<kv::Table> owned_;
  kv::Table* table_ = nullptr;
  int field_ = -1;
  bool done_ = false;
};

// The numbers that stored documents hold: "is there a live row whose key
// field begins with this text?".  Seeks an index tag on the key field when
// the document table has one, else reads the key field of every row once.
//
// prepare() does that work before the counter's lock is taken, for the
// candidates the counter is expected to give: the scan of a table without a
// tag, or, with a tag, one walk over the keys of a window of candidates.
// Under the lock only a candidate outside that window costs a seek.  What
// prepare() sees is what the search under the lock would see: documents are
// stored by their callers after a take and outside the lock, so the search
// only ever knows the documents stored before it.
class UsedNumbers {
 public:
  static constexpr int kWindow = 64;

  static kv::Result<std::unique_ptr<UsedNumbers>> open(std::string_view table, std::string_view keyField,
                                                       const NumberingParams& p) {
    std::unique_ptr<UsedNumbers> u(new UsedNumbers);
    if (kv::text::trim(table).empty()) return u;  // nothing to compare with
    if (p.workspace) {
      // The caller's own open table when its workspace has one, else one
      // opened there for this call (closed when the last user lets go).
      auto where = p.workspace->resolveTable(table);
      if (!where.ok()) return engineFault(where.status());
      auto h = p.workspace->openTable(where->first, where->second, false);
      if (!h.ok()) return engineFault(h.status());
      u->handle_ = std::move(h).value();
      u->table_ = u->handle_->table.get();
    } else {
      auto t = acquire(table, p, u->owned_);
      if (!t.ok()) return t.status();
      u->table_ = *t;
    }
    auto f = fieldOf(*u->table_, keyField);
    if (!f.ok()) return f.status();
    u->field_ = *f;
    if (auto* cdx = dynamic_cast<kv::CdxIndex*>(u->table_->structuralIndex())) {
      const std::string want = kv::text::lower(kv::text::trim(keyField));
      for (const auto& tag : cdx->tags()) {
        if (kv::text::lower(kv::text::trim(tag.expr.text())) == want && tag.expr.isCharacter()) {
          u->order_ = std::make_unique<kv::TableOrder>(*u->table_);
          kv::Status st = u->order_->setOrder(tag.name);
          if (!st.ok()) u->order_.reset();
          break;
        }
      }
    }
    return u;
  }

  // Learns the candidates `stem` followed by `digits` digits of `from` ..
  // from + kWindow - 1.
  kv::Status prepare(const std::string& stem, long long from, int digits) {
    if (!table_) return kv::Status::Ok();
    if (!order_) return scan(stem.size() + static_cast<size_t>(digits));
    window_.clear();
    std::vector<bool> held(kWindow, false);
    const std::string first = stem + zeroFilled(from, digits);
    const std::string last = stem + zeroFilled(std::min(from + kWindow - 1, power10(digits) - 1), digits);
    const size_t length = first.size();
    auto found = order_->seek(kv::Value::text(first), kv::TableOrder::SeekMode::kNear);
    if (!found.ok()) return found.status();
    while (!order_->eof()) {
      const std::string key = order_->currentKey().substr(0, length);
      if (key > last) break;
      long long n = 0;
      bool number = key.size() == length;
      for (size_t i = stem.size(); number && i < length; ++i) {
        number = key[i] >= '0' && key[i] <= '9';
        n = n * 10 + (key[i] - '0');
      }
      // Keys between two numbers ("A0001X") hold none of the candidates.
      if (number && n >= from) held[static_cast<size_t>(n - from)] = true;
      KV_RETURN_IF_ERROR(order_->skip(1));
    }
    window_ = std::move(held);
    windowStem_ = stem;
    windowFrom_ = from;
    windowDigits_ = digits;
    return kv::Status::Ok();
  }

  // The largest count that a live document's key holds right after `stem`
  // in `digits` digits (keys whose count positions are not all digits do
  // not count); -1 when there is none.
  kv::Result<long long> largest(const std::string& stem, int digits) {
    long long best = -1;
    auto consider = [&](std::string_view key) {
      const size_t length = stem.size() + static_cast<size_t>(digits);
      if (key.size() < length || key.compare(0, stem.size(), stem) != 0) return;
      long long n = 0;
      for (size_t i = stem.size(); i < length; ++i) {
        if (key[i] < '0' || key[i] > '9') return;
        n = n * 10 + (key[i] - '0');
      }
      best = std::max(best, n);
    };
    if (!table_) return best;
    if (order_) {
      auto found = order_->seek(kv::Value::text(stem), kv::TableOrder::SeekMode::kNear);
      if (!found.ok()) return engineFault(found.status());
      for (; !order_->eof(); ) {
        const std::string key = order_->currentKey();
        if (key.compare(0, stem.size(), stem) != 0) break;
        consider(key);
        kv::Status st = order_->skip(1);
        if (!st.ok()) return engineFault(st);
      }
      return best;
    }
    kv::Status st = table_->refresh();
    if (!st.ok()) return engineFault(st);
    for (uint32_t r = 1; r <= table_->recordCount(); ++r) {
      auto rec = table_->recordView(r);
      if (!rec.ok()) return engineFault(rec.status());
      if (!table_->isDeleted(*rec)) consider(fieldBytes(*table_, *rec, field_));
    }
    return best;
  }

  // Whether `stem` followed by the count `n` in `digits` digits is held.
  kv::Result<bool> used(const std::string& stem, long long n, int digits) {
    if (!table_) return false;
    const std::string number = stem + zeroFilled(n, digits);
    if (order_) {
      if (!window_.empty() && stem == windowStem_ && digits == windowDigits_ && n >= windowFrom_ &&
          n < windowFrom_ + kWindow) {
        return bool(window_[static_cast<size_t>(n - windowFrom_)]);
      }
      auto found = order_->seek(kv::Value::text(number), kv::TableOrder::SeekMode::kLeading);
      if (!found.ok()) return engineFault(found.status());
      return *found;
    }
    if (!scanned_ || scanLength_ != number.size()) {
      kv::Status st = scan(number.size());
      if (!st.ok()) return engineFault(st);
    }
    return keys_.count(number) > 0;
  }

 private:
  UsedNumbers() = default;

  kv::Status scan(size_t length) {
    keys_.clear();
    KV_RETURN_IF_ERROR(table_->refresh());
    for (uint32_t r = 1; r <= table_->recordCount(); ++r) {
      auto rec = table_->recordView(r);
      if (!rec.ok()) return rec.status();
      if (table_->isDeleted(*rec)) continue;
      std::string_view key = fieldBytes(*table_, *rec, field_);
      if (key.size() >= length) keys_.insert(std::string(key.substr(0, length)));
    }
    scanned_ = true;
    scanLength_ = length;
    return kv::Status::Ok();
  }

  std::unique_ptr<kv::Table> owned_;
  std::shared_ptr<kv::TableHandle> handle_;
  kv::Table* table_ = nullptr;
  int field_ = -1;
  std::unique_ptr<kv::TableOrder> order_;
  std::vector<bool> window_;
  std::string windowStem_;
  long long windowFrom_ = 0;
  int windowDigits_ = 0;
  bool scanned_ = false;
  size_t scanLength_ = 0;
  std::unordered_set<std::string> keys_;
};

// The first row not marked deleted, or 0.
kv::Result<uint32_t> firstLiveRow(kv::Table& t) {
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    auto del = t.isDeleted(r);
    if (!del.ok()) return del.status();
    if (!*del) return r;
  }
  return uint32_t{0};
}

}  // namespace

struct NumberingTablesOpen::Held {
  std::map<std::string, std::unique_ptr<kv::Table>> tables;
};

NumberingTablesOpen::NumberingTablesOpen() : held_(std::make_unique<Held>()) {}
NumberingTablesOpen::~NumberingTablesOpen() { close(); }

void NumberingTablesOpen::close() {
  for (auto& [path, table] : held_->tables) (void)table->close();
  held_->tables.clear();
}

size_t NumberingTablesOpen::size() const { return held_->tables.size(); }

kv::Table* NumberingTablesOpen::find(const std::string& path) const {
  auto it = held_->tables.find(path);
  return it == held_->tables.end() ? nullptr : it->second.get();
}

kv::Table* NumberingTablesOpen::hold(const std::string& path, std::unique_ptr<kv::Table> table) {
  auto& slot = held_->tables[path];
  if (slot) (void)slot->close();
  slot = std::move(table);
  return slot.get();
}

void NumberingTablesOpen::drop(const std::string& path) {
  auto it = held_->tables.find(path);
  if (it == held_->tables.end()) return;
  (void)it->second->close();
  held_->tables.erase(it);
}

LockWait counterLockWait(const RuntimeContext& ctx) {
  kv::LockWait w;
  w.timeoutMs = ctx.lockTryMs;
  w.onRetry = [&ctx] {
    ctx.msgbox(kLockedMessage);
    return true;
  };
  return w;
}

namespace {

// The serial counter: its row and the count in its characters 2 to 6 (the
// head in character 1 is ignored, so a changed head setting continues the
// same sequence).
struct SerialState {
  uint32_t row = 0;
  long long last = 0;
};

kv::Result<SerialState> readSerial(CounterTable& counter) {
  auto row = firstLiveRow(counter.table());
  if (!row.ok()) return engineFault(row.status());
  if (*row == 0) return refusal(kv::Code::kCorrupt, "W單號計數檔無資料列,無法取號");
  auto value = counter.table().get(*row, counter.field());
  if (!value.ok()) return engineFault(value.status());
  const std::string& stored = value->asText();
  return SerialState{*row, leadingNumber(stored.size() > 1 ? std::string_view(stored).substr(1, 5) : std::string_view())};
}

// The period counter: the period's row (0: none yet) and its last count.
// The period's row holds the largest number that begins with the prefix.
// Only numbers of this mode's length count, so the rows of the other period
// mode in the same table (ten characters against eight) never mix in.
kv::Result<SerialState> readPeriod(CounterTable& counter, std::string_view prefix, int digits) {
  kv::Table& table = counter.table();
  const size_t length = prefix.size() + static_cast<size_t>(digits);
  SerialState state;
  std::string last;
  for (uint32_t r = 1; r <= table.recordCount(); ++r) {
    auto rec = table.recordView(r);
    if (!rec.ok()) return engineFault(rec.status());
    if (table.isDeleted(*rec)) continue;
    std::string v = kv::text::rtrim(fieldBytes(table, *rec, counter.field()));
    if (v.size() != length || v.compare(0, prefix.size(), prefix) != 0) continue;
    if (state.row == 0 || kv::text::compare(v, last) > 0) {
      state.row = r;
      last = v;
    }
  }
  if (state.row) state.last = leadingNumber(std::string_view(last).substr(prefix.size()));
  return state;
}

// The common course of both procedures once the counter table is open: the
// document table opened and the expected candidates learnt before the lock
// (`read` on the unlocked counter), then, under the lock in a take, the
// counter read again and the first of the candidates `next(last)`,
// `next(...)` ... that no document holds handed to `finish`.  `exhausted` is
// returned when `next` runs out (gives -1) or `most` candidates were tried.
template <typename Read, typename Next>
kv::Result<std::string> search(CounterTable& counter, bool take, const std::string& stem, int digits,
                               std::string_view documentTable, std::string_view documentKeyField,
                               const NumberingParams& params, Read read, Next next, long long most,
                               kv::Status exhausted,
                               const std::function<kv::Result<std::string>(uint32_t, const std::string&)>& finish) {
  auto docs = UsedNumbers::open(documentTable, documentKeyField, params);
  if (!docs.ok()) return docs.status();
  if (take) {
    // What the counter gives now is what it most likely gives under the lock.
    auto guess = read();
    if (!guess.ok()) return guess.status();
    const long long from = next(guess->last);
    if (from >= 0) {
      kv::Status st = docs.value()->prepare(stem, from, digits);
      if (!st.ok()) return engineFault(st);
    }
  }
  kv::Status st = counter.beginRead(take);
  if (!st.ok()) return engineFault(st);
  auto state = read();
  if (!state.ok()) return state.status();
  if (!take) {
    const long long from = next(state->last);
    if (from >= 0) {
      st = docs.value()->prepare(stem, from, digits);
      if (!st.ok()) return engineFault(st);
    }
  }
  long long n = next(state->last);
  for (long long tried = 0; n >= 0 && tried < most; ++tried, n = next(n)) {
    auto u = docs.value()->used(stem, n, digits);
    if (!u.ok()) return u.status();
    if (!*u) return finish(state->row, zeroFilled(n, digits));
  }
  return exhausted;
}

}  // namespace

kv::Result<std::string> getbotno(std::string_view counterTable, std::string_view counterField,
                                 std::string_view head, std::string_view mode,
                                 std::string_view /*previous*/, std::string_view documentTable,
                                 std::string_view documentKeyField, const NumberingParams& params) {
  const bool take = isTake(mode);
  auto opened = CounterTable::open(counterTable, counterField, params);
  if (!opened.ok()) return opened.status();
  CounterTable& counter = *opened.value();

  auto row = firstLiveRow(counter.table());
  if (!row.ok()) return engineFault(row.status());
  if (*row == 0) {
    // An empty counter gets its blank row under the file lock; another
    // workstation may have appended it while we waited, so look again.
    kv::Status st = counter.lock();
    if (!st.ok()) return engineFault(st);
    row = firstLiveRow(counter.table());
    if (!row.ok()) return engineFault(row.status());
    if (*row == 0) {
      st = counter.store(0, "");
      if (!st.ok()) return engineFault(st);
    }
    st = counter.unlock();
    if (!st.ok()) return engineFault(st);
  }

  const std::string headText(head);
  // Candidates: one more than the counter, wrapping after 99999, until all
  // 100000 numbers of the head were tried.
  auto next = [](long long n) -> long long { return (n + 1) % 100000; };
  auto read = [&] { return readSerial(counter); };
  return search(counter, take, headText, 5, documentTable, documentKeyField, params, read, next, 100000,
                refusal(kv::Code::kOverflow, "S流水號" + headText + "00000至" + headText + "99999皆已使用,無法取號"),
                [&](uint32_t row, const std::string& digits) {
                  const std::string number = headText + digits;
                  return counter.finish(take, row, number, number);
                });
}

kv::Result<std::string> getbotn(std::string_view counterTable, std::string_view counterField,
                                std::string_view head, std::string_view mode,
                                std::string_view /*previous*/, std::string_view prefix, int digits,
                                std::string_view /*style*/, std::string_view documentTable,
                                std::string_view documentKeyField, const NumberingParams& params) {
  const bool take = isTake(mode);
  if (digits < 1 || digits > 9 || prefix.empty()) {
    return refusal(kv::Code::kInvalid, "W單號期間或位數不正確,無法取號");
  }
  auto opened = CounterTable::open(counterTable, counterField, params);
  if (!opened.ok()) return opened.status();
  CounterTable& counter = *opened.value();
  const long long limit = power10(digits) - 1;
  const std::string headText(head), prefixText(prefix);
  auto next = [limit](long long n) -> long long { return n + 1 <= limit ? n + 1 : -1; };
  std::unique_ptr<UsedNumbers> above;
  if (params.aboveDocuments) {
    auto docs = UsedNumbers::open(documentTable, documentKeyField, params);
    if (!docs.ok()) return docs.status();
    above = std::move(docs).value();
  }
  // With aboveDocuments the period's last count is at least the largest a
  // document holds (read again under the lock in a take).
  auto read = [&]() -> kv::Result<SerialState> {
    auto state = readPeriod(counter, prefix, digits);
    if (!state.ok() || !above) return state;
    auto top = above->largest(headText + prefixText, digits);
    if (!top.ok()) return top.status();
    state->last = std::max(state->last, *top);
    return state;
  };
  return search(counter, take, headText + prefixText, digits, documentTable, documentKeyField, params, read, next, limit,
                refusal(kv::Code::kOverflow,
                        "S" + prefixText + "期間的單號已用完(最多" + std::to_string(limit) + "號),無法取號"),
                [&](uint32_t row, const std::string& count) -> kv::Result<std::string> {
                  if (take && above) {
                    // Every other row of the period follows the period's row.
                    kv::Table& t = counter.table();
                    const size_t length = prefixText.size() + static_cast<size_t>(digits);
                    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
                      if (r == row) continue;
                      auto rec = t.recordView(r);
                      if (!rec.ok()) return engineFault(rec.status());
                      if (t.isDeleted(*rec)) continue;
                      const std::string v = kv::text::rtrim(fieldBytes(t, *rec, counter.field()));
                      if (v.size() != length || v.compare(0, prefixText.size(), prefixText) != 0) continue;
                      kv::Status st = counter.store(r, prefixText + count);
                      if (!st.ok()) return engineFault(st);
                    }
                  }
                  return counter.finish(take, row, prefixText + count, headText + prefixText + count);
                });
}

NumberMode numberMode(const SavedSettings& s, DocumentKind kind) {
  const MarkPos pos = kind == DocumentKind::kTicket     ? mark::kTicketNoMode
                      : kind == DocumentKind::kCustomer ? mark::kCustomerNoMode
                                                        : mark::kOrderNoMode;
  const std::string v = read(s, pos);
  if (v == "0") return NumberMode::kSerial;
  if (v == "2") return NumberMode::kDate;
  if (kind == DocumentKind::kOrder) return NumberMode::kMonth;
  // Tickets and customers: what sorts after "2" is the month mode, the rest
  // (blank included) manual.
  return kv::text::compare(v, "2") > 0 ? NumberMode::kMonth : NumberMode::kManual;
}

std::string periodPrefix(const SavedSettings& s, NumberMode mode, const Date& date) {
  if (date.isEmpty() || (mode != NumberMode::kDate && mode != NumberMode::kMonth)) return {};
  const int y = is(s, mark::kDateOrder, "0") ? date.rocYear() : date.year();
  if (y < 0) return {};  // before the first ROC year: no number can be formed
  if (mode == NumberMode::kDate) return zeroFilled(y, 4) + zeroFilled(date.month(), 2) + zeroFilled(date.day(), 2);
  return zeroFilled(y % 100, 2) + zeroFilled(date.month(), 2);
}

kv::Result<std::string> documentNumber(const SavedSettings& s, const NumberingTables& where,
                                       DocumentKind kind, bool take, const Date& date,
                                       const NumberingParams& params) {
  const NumberMode mode = numberMode(s, kind);
  if (mode == NumberMode::kManual) return std::string();
  const std::string action = take ? "1" : "0";
  const bool order = kind == DocumentKind::kOrder;
  const std::string& folder = order ? where.yqFolder : where.qzFolder;
  auto in = [&folder](const char* name) { return kv::joinPath(folder, name); };
  const char* docTable = kind == DocumentKind::kTicket ? "qzcrm" : kind == DocumentKind::kCustomer ? "qzctm" : "salc";
  const char* docKey = kind == DocumentKind::kTicket ? "tradeno" : kind == DocumentKind::kCustomer ? "ctmno" : "salcno";
  if (mode == NumberMode::kSerial) {
    const MarkPos headPos = kind == DocumentKind::kTicket     ? mark::kTicketNoHead
                            : kind == DocumentKind::kCustomer ? mark::kCustomerNoHead
                                                              : mark::kOrderNoHead;
    const char* counterTable = order ? "seqno" : "seqno1";
    const char* counterField = kind == DocumentKind::kTicket ? "qzcrmno" : kind == DocumentKind::kCustomer ? "qzctmno" : "ordseqno";
    return getbotno(in(counterTable), counterField, read(s, headPos), action, "", in(docTable), docKey, params);
  }
  const std::string prefix = periodPrefix(s, mode, date);
  if (prefix.empty()) return refusal(kv::Code::kInvalid, "S日期未輸入,無法取號");
  const char* counterTable = kind == DocumentKind::kTicket ? "serseqno" : kind == DocumentKind::kCustomer ? "qzcseqno" : "sseqno";
  std::string head;
  if (mode == NumberMode::kMonth) head = order ? read(s, mark::kOrderNoHead) : "A";
  const bool date_mode = mode == NumberMode::kDate;
  return getbotn(in(counterTable), "seqno", head, action, "", prefix, date_mode ? 2 : 4, date_mode ? "0" : "1",
                 in(docTable), docKey, params);
}

}  // namespace kv::shell
