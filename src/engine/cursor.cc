/*
 * Walks the rows of a table or view and keeps unsaved changes in a row buffer laid over them. A
 * source yields the stored rows, in memory, in record order or along an index tag. Each move
 * settles on a row that the buffer does not hide, and appended rows come after the stored ones.
 * Reads look in the buffer first, then in the source. A change first takes its row into the
 * buffer; sending turns buffered rows into write operations of a transaction, whose callbacks
 * empty the buffer and tell the source. The source has to be built before any move.
 */
#include "engine/cursor.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "engine/cdx.h"
#include "engine/table_copy.h"
#include "engine/table_order.h"
#include "engine/text.h"
#include "engine/workspace.h"

namespace kv {

namespace {


// Gives one value per cursor field, in cursor order, taken from the table column that baseIndex
// names. The first field that cannot be read fails the whole row, so a caller never gets a partial
// one.
Result<std::vector<Value>> readValues(Table& t, std::string_view record, const std::vector<CursorField>& fields) {
  std::vector<Value> out;
  out.reserve(fields.size());
  for (const auto& f : fields) {
    auto v = getValue(t, record, f.baseIndex);
    if (!v.ok()) return v.status();
    out.push_back(std::move(v.value()));
  }
  return out;
}

// Leading-key comparison used by seeks: texts over the key's length unless
// exact.
int keyCompare(const Value& row, const Value& key, bool exact) {
  // The key loses its trailing blanks and the row is cut to what remains: key "AB " becomes "AB",
  // and row "ABCD" is compared as "AB", a match. A row shorter than the key is compared whole.
  if (!exact && row.kind() == Value::Kind::kText && key.kind() == Value::Kind::kText) {
    std::string k = text::rtrim(key.asText());
    std::string_view r = row.asText();
    return text::compare(r.substr(0, std::min(r.size(), k.size())), k);
  }
  bool ok = false;
  int c = compareValues(row, key, &ok);
  // A pair that cannot be compared counts as the row lying before the key, so a seek steps past it
  // instead of stopping there.
  return ok ? c : -1;
}

// ---- Sources ----------------------------------------------------------------

// Rows read in full when the cursor is filled (views).
class MaterializedSource : public RowSource {
 public:
  struct Row {
    uint32_t recno;
    std::vector<Value> values;
  };
  // The numbers in `order` index into Row::values. The rows have to come already sorted by those
  // fields, because seek stops at the first row that is not below the key.
  MaterializedSource(std::vector<Row> rows, std::vector<int> order) : rows_(std::move(rows)), order_(std::move(order)) {}

  Result<bool> first() override { return at(0); }
  // With no rows this asks for index 0, which `at` refuses, and so avoids computing size - 1 on an
  // empty vector.
  Result<bool> last() override { return at(rows_.empty() ? 0 : rows_.size() - 1); }
  Result<bool> next() override { return at(pos_ + 1); }
  // From past the end (pos_ equal to the row count) this reaches the last row. From the first row
  // there is nowhere to go, and the position parks past the end, where recno() is 0.
  Result<bool> prev() override {
    if (pos_ == 0 || pos_ > rows_.size()) {
      pos_ = rows_.size();
      return false;
    }
    return at(pos_ - 1);
  }
  Result<bool> gotoRecno(uint32_t recno) override {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].recno == recno) return at(i);
    pos_ = rows_.size();
    return false;
  }
  // Stops at the first row not below the key and returns true only when it is equal. With keys 10,
  // 20, 30, seeking 20 stops on 20 and returns true; seeking 25 stops on 30 and returns false.
  // Only as many fields are compared as both the key and the order have.
  Result<bool> seek(const std::vector<Value>& key, bool exact) override {
    for (size_t i = 0; i < rows_.size(); ++i) {
      int c = 0;
      for (size_t k = 0; k < key.size() && k < order_.size() && c == 0; ++k)
        c = keyCompare(rows_[i].values[static_cast<size_t>(order_[k])], key[k], exact);
      if (c >= 0) {
        at(i);
        return c == 0;
      }
    }
    pos_ = rows_.size();
    return false;
  }
  uint32_t recno() const override { return pos_ < rows_.size() ? rows_[pos_].recno : 0; }
  Result<std::vector<Value>> values() override {
    if (pos_ >= rows_.size()) return Status(Code::kInvalid, "目前沒有資料列");
    return rows_[pos_].values;
  }
  int64_t size() const override { return static_cast<int64_t>(rows_.size()); }

  // A known record gets its new values in the place it already has; it is not sorted again. An
  // unknown one goes to the end.
  void adopt(uint32_t recno, const std::vector<Value>& values) override {
    for (auto& r : rows_)
      if (r.recno == recno) {
        r.values = values;
        return;
      }
    rows_.push_back({recno, values});
  }
  void forget(uint32_t recno) override {
    // Erasing shifts the indexes, so the current row is remembered by record number and looked up
    // again. If the forgotten row was the current one, the position stays past the end.
    uint32_t cur = recno_at();
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.recno == recno; }), rows_.end());
    pos_ = rows_.size();
    if (cur && cur != recno) (void)gotoRecno(cur);
  }

 private:
  uint32_t recno_at() const { return recno(); }
  // Any index out of range is brought back to rows_.size(), the one value that means no row.
  // Repeated next() calls at the end therefore do not run the position further away.
  Result<bool> at(size_t i) {
    if (i >= rows_.size()) {
      pos_ = rows_.size();
      return false;
    }
    pos_ = i;
    return true;
  }
  std::vector<Row> rows_;
  std::vector<int> order_;
  size_t pos_ = 0;
};

// The live rows of a table in record order, read as they are reached.
class RecordOrderSource : public RowSource {
 public:
  // Both the table and the field list are held by reference and must outlive the source.
  RecordOrderSource(Table& t, const std::vector<CursorField>& fields) : t_(t), fields_(fields) {}
  Result<bool> first() override { return forward(1); }
  Result<bool> last() override { return backward(t_.recordCount()); }
  // Record number 0 means no row. A next() from there stays there; it does not start again at the
  // top.
  Result<bool> next() override { return recno_ ? forward(recno_ + 1) : Result<bool>(false); }
  Result<bool> prev() override {
    // Covers record 1 and no row at all, so the unsigned subtraction below never starts from 0.
    if (recno_ <= 1) {
      recno_ = 0;
      return false;
    }
    return backward(recno_ - 1);
  }
  Result<bool> gotoRecno(uint32_t recno) override {
    if (recno == 0 || recno > t_.recordCount()) {
      recno_ = 0;
      return false;
    }
    auto d = t_.isDeleted(recno);
    if (!d.ok()) return d.status();
    // A record marked deleted in the table is reported like one that does not exist, and the
    // source is left on no row.
    recno_ = d.value() ? 0 : recno;
    return recno_ != 0;
  }
  Result<bool> seek(const std::vector<Value>&, bool) override {
    return Status(Code::kInvalid, "資料表沒有設定索引順序,無法搜尋");
  }
  // Counts without visiting rows: 10 records of which 3 are deleted give 7.
  Result<int64_t> liveCount() override {
    auto d = t_.deletedUpTo(t_.recordCount());
    if (!d.ok()) return d.status();
    return static_cast<int64_t>(t_.recordCount()) - d.value();
  }
  uint32_t recno() const override { return recno_; }
  Result<std::vector<Value>> values() override {
    if (!recno_) return Status(Code::kInvalid, "目前沒有資料列");
    auto rec = t_.recordView(recno_);
    if (!rec.ok()) return rec.status();
    return readValues(t_, rec.value(), fields_);
  }

 private:
  Result<bool> forward(uint32_t from) { return walk(from, +1); }
  Result<bool> backward(uint32_t from) { return walk(from, -1); }
  // From record `from` in direction `dir` to the first live record.
  Result<bool> walk(uint32_t from, int dir) {
    // The counter is signed and wider than a record number, so a step below 1 ends the loop
    // instead of wrapping round. An empty table walked backward starts at 0 and ends at once.
    for (int64_t r = from; r >= 1 && r <= static_cast<int64_t>(t_.recordCount()); r += dir) {
      auto d = t_.isDeleted(static_cast<uint32_t>(r));
      if (!d.ok()) return d.status();
      if (!d.value()) {
        recno_ = static_cast<uint32_t>(r);
        return true;
      }
    }
    recno_ = 0;
    return false;
  }
  Table& t_;
  const std::vector<CursorField>& fields_;
  uint32_t recno_ = 0;
};

// The rows of a table or view in the order of an index tag, walked in the
// index file and read as they are reached.  Rows appended after the fill
// (record numbers above `limit`) and rows outside [low, high] of the first
// order field are left out; `filter` (over the base layout) is checked on
// every row reached.
class TagSource : public RowSource {
 public:
  // `limit` is the highest record number shown, UINT32_MAX for no limit; an empty `low` means no
  // lower bound. The table, index and field list are held by reference and must outlive the
  // source.
  TagSource(Table& t, CdxIndex& idx, int tag, const std::vector<CursorField>& fields, uint32_t limit,
            std::optional<Predicate::Bound> filter, std::string low)
      : t_(t), idx_(idx), tag_(tag), fields_(fields), limit_(limit), filter_(std::move(filter)), low_(std::move(low)) {
    keyLength_ = idx_.tags()[static_cast<size_t>(tag_)].expr.length();
  }
  Result<bool> first() override {
    walk_.stop();
    // With a lower bound the walk starts at the first key at or after it, so the entries below are
    // not read. This start skips part of the tag, so the check of a whole walk stays off.
    if (!low_.empty()) return settle(checkedSeek(t_, idx_, tag_, pad(low_), low_.size(), c_), true);
    walk_.start(t_, idx_.file().tags()[static_cast<size_t>(tag_)]);  // a walk of the whole tag checks its entries against the rows
    return settle(idx_.file().first(tag_, c_), true);
  }
  Result<bool> last() override {
    walk_.stop();
    return settle(idx_.file().last(tag_, c_), false);
  }
  // Unlike the other moves this does not stop walk_: a check begun by first() runs on through an
  // unbroken series of next() calls, and any other move ends it.
  Result<bool> next() override {
    if (!on_) return false;
    return settle(idx_.file().next(tag_, c_), true);
  }
  Result<bool> prev() override {
    walk_.stop();
    if (!on_) return false;
    return settle(idx_.file().prev(tag_, c_), false);
  }
  // A row appended by this cursor lies above the limit and would be skipped like one from
  // elsewhere, so its number is noted as an exception. The values are not kept, because values()
  // reads them from the table.
  void adopt(uint32_t recno, const std::vector<Value>&) override {
    if (recno > limit_) adopted_.insert(recno);
  }
  // Without a filter or a lower bound, a tag that holds an entry for every
  // record (not a unique one) holds the rows of every record up to the
  // limit: the live ones among them, and the live rows this cursor added.
  Result<int64_t> liveCount() override {
    // -1 says the count is not known this way; Cursor::count then walks the rows.
    if (filter_ || !low_.empty() || idx_.tags()[static_cast<size_t>(tag_)].unique()) return int64_t{-1};
    uint32_t upTo = limit_;
    if (limit_ == UINT32_MAX) {
      // A table cursor: its walk reads the tag as it is now, rows appended
      // by other workstations included.
      KV_RETURN_IF_ERROR(t_.refresh());
      upTo = t_.recordCount();
    }
    upTo = std::min(upTo, t_.recordCount());
    auto d = t_.deletedUpTo(upTo);
    if (!d.ok()) return d.status();
    int64_t n = static_cast<int64_t>(upTo) - d.value();
    // Adopted numbers all lie above limit_, so no row is counted twice. With limit 100, 4 deleted
    // records up to it and 2 live adopted rows, the result is 100 - 4 + 2 = 98.
    for (uint32_t rn : adopted_) {
      auto gone = t_.isDeleted(rn);
      if (!gone.ok()) return gone.status();
      if (!gone.value()) ++n;
    }
    return n;
  }
  // Computes the key from the record itself and looks for the entry with that key and record
  // number, so that later next() and prev() calls go on from the row's place in the tag.
  Result<bool> gotoRecno(uint32_t recno) override {
    walk_.stop();
    if (recno == 0 || (recno > limit_ && !adopted_.count(recno))) return off();
    auto rec = t_.readRecord(recno);
    if (!rec.ok()) return rec.status();
    if (t_.isDeleted(rec.value())) return off();
    std::string key = idx_.tags()[static_cast<size_t>(tag_)].expr.evaluate(rec.value());
    auto r = idx_.file().seek(tag_, key, recno, c_);
    if (!r.ok()) return r.status();
    auto s = settle(r, true);
    if (!s.ok()) return s;
    // settle may have moved on to a later row, when the entry is not there or the filter rejects
    // the row. Only the record asked for counts as found.
    if (!s.value() || recno_ != recno) return off();
    return true;
  }
  Result<bool> seek(const std::vector<Value>& key, bool exact) override {
    walk_.stop();
    if (key.empty()) return Status(Code::kInvalid, "搜尋未指定鍵值");
    if (key[0].kind() != Value::Kind::kText) {
      // A number or date on a tag over that one field: its key is computed
      // from a row holding the value.
      const KeyExpr& expr = idx_.tags()[static_cast<size_t>(tag_)].expr;
      // The key is computed from an otherwise blank record, so it is right only when the
      // expression reads no other field.
      int field = singleField(expr.text());
      if (field < 0) return Status(Code::kUnsupported, "多欄位的索引標籤不能以單一值搜尋");
      std::string rec = t_.blankRecord();
      KV_RETURN_IF_ERROR(t_.set(rec, field, key[0]));
      std::string probe = expr.evaluate(rec);
      auto r = settle(checkedSeek(t_, idx_, tag_, probe, probe.size(), c_), true);
      // The seek may land on a higher key, or settle may pass over hidden rows, so the key reached
      // is still compared with the one sought.
      if (!r.ok() || !r.value()) return r;
      return currentKey() == probe;
    }
    std::string k = key[0].asText();
    if (!exact) k = text::rtrim(k);
    // Starts no lower than the bound, as rows below it are left out anyway. With low "B1" and key
    // "B" the search starts at "B1"; landing on "B15" is a match, since the test below uses the
    // key "B" and not the probe.
    std::string probe = std::max(k, low_);
    auto r = settle(checkedSeek(t_, idx_, tag_, pad(probe), probe.size(), c_), true);
    if (!r.ok() || !r.value()) return r;
    std::string cur = currentKey();
    if (exact) return text::equal(cur, k);
    // An inexact search matches when the index key begins with the trimmed text, so "AB" finds
    // "ABC01".
    return cur.compare(0, k.size(), k) == 0;
  }
  uint32_t recno() const override { return on_ ? recno_ : 0; }
  Result<std::vector<Value>> values() override {
    if (!on_) return Status(Code::kInvalid, "目前沒有資料列");
    auto rec = t_.recordView(recno_);
    if (!rec.ok()) return rec.status();
    return readValues(t_, rec.value(), fields_);
  }

 private:
  // The one field an expression such as "tradedate" or "DTOS(tradedate)"
  // reads, or -1 when it reads none or several.
  int singleField(std::string_view expression) const {
    std::string e = text::lower(expression);
    int found = -1;
    for (size_t i = 0; i < t_.layout().fields.size(); ++i) {
      std::string n = text::lower(t_.layout().fields[i].name);
      for (size_t p = e.find(n); p != std::string::npos; p = e.find(n, p + 1)) {
        auto word = [&](size_t at) { return at < e.size() && (std::isalnum(static_cast<unsigned char>(e[at])) || e[at] == '_'); };
        // A field name counts only as a whole word. In "dtos(tradedate)" a field named "date" is
        // not found, because the letter before it belongs to the same word.
        if ((p == 0 || !word(p - 1)) && !word(p + n.size())) {
          // A second, different field makes the expression unusable for a single value; the same
          // field named twice does not.
          if (found >= 0 && found != static_cast<int>(i)) return -1;
          found = static_cast<int>(i);
        }
      }
    }
    return found;
  }
  std::string pad(const std::string& k) const {
    // Text longer than the tag's key is cut, since no stored key could hold the rest.
    std::string p = k.substr(0, std::min<size_t>(k.size(), keyLength_));
    // A seek probe: shorter keys are padded with the lowest byte so that
    // every key that starts with it sorts at or after it.
    p.resize(keyLength_, '\0');
    return p;
  }
  std::string currentKey() const { return c_.key; }
  Result<bool> off() {
    on_ = false;
    recno_ = 0;
    return false;
  }
  // Takes the result of an index move and goes on in the same direction until an entry's row may
  // be shown: within the limit or adopted, not below the lower bound, not deleted, and accepted by
  // the filter. The tests that need only the entry come first, so the record is not read for
  // entries they reject.
  Result<bool> settle(Result<bool> r, bool forward) {
    for (;;) {
      if (!r.ok()) return r.status();
      if (!r.value()) {
        // Reaching the forward end completes the check of a whole walk. If that fails, the caller
        // gets the error instead of a plain end of rows.
        if (forward) KV_RETURN_IF_ERROR(walk_.end(t_, idx_));
        return off();
      }
      // Entries are handed over before the tests below, so those of hidden rows take part in the
      // check too.
      if (forward) walk_.entry(c_);
      uint32_t rn = c_.recno;
      bool ok = rn <= limit_ || adopted_.count(rn) > 0;
      if (ok && !low_.empty() && currentKey().compare(0, low_.size(), low_) < 0) {
        // Going backward, keys only get smaller from here, so the walk is over. Going forward,
        // higher keys may still follow, so just this entry is skipped.
        if (!forward) return off();
        ok = false;
      }
      if (ok) {
        auto rec = t_.recordView(rn);
        if (!rec.ok()) return rec.status();
        ok = !t_.isDeleted(rec.value());
        if (ok && filter_) {
          std::string_view rv = rec.value();
          // The filter's field numbers are those of the table's layout, so the values come from
          // the record and not from the cursor's field list.
          auto m = filter_->eval([&](int i) { return t_.get(rv, i); });
          if (!m.ok()) return m.status();
          ok = m.value();
        }
      }
      if (ok) {
        on_ = true;
        recno_ = rn;
        return true;
      }
      r = forward ? idx_.file().next(tag_, c_) : idx_.file().prev(tag_, c_);
    }
  }

  Table& t_;
  CdxIndex& idx_;
  int tag_;
  const std::vector<CursorField>& fields_;
  uint32_t limit_;
  std::optional<Predicate::Bound> filter_;
  std::string low_;
  size_t keyLength_ = 0;
  std::set<uint32_t> adopted_;  // rows this cursor appended after the fill
  CdxFile::Cursor c_;
  IndexWalkCheck walk_;
  // Tells whether the source stands on a row. The index cursor c_ may rest on an entry that was
  // rejected, so its own position does not answer that.
  bool on_ = false;
  uint32_t recno_ = 0;
};

}  // namespace

// ---- Cursor -----------------------------------------------------------------

Cursor::~Cursor() {
  // Gives back the record locks of rows still buffered. Their unsent changes are dropped with the
  // buffer, not saved.
  for (auto id : buffer_.ids())
    if (auto* r = buffer_.find(id)) releaseLock(*r);
}

// Whatever stands before the first dot is dropped without being compared with this cursor's alias:
// "orders.Amount" is looked up as "amount". Returns -1 for an unknown name.
int Cursor::fieldIndex(std::string_view name) const {
  std::string n = text::lower(name);
  auto dot = n.find('.');
  if (dot != std::string::npos) n = n.substr(dot + 1);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == n) return static_cast<int>(i);
  return -1;
}

// Under row buffering the changed row must be saved or reverted before the cursor leaves it. Under
// table buffering, changed rows may pile up and moves are free.
Status Cursor::checkMove() const {
  if ((buffering_ == Buffering::kOptimisticRow || buffering_ == Buffering::kPessimisticRow) && rowChanged())
    return Status(Code::kInvalid, "資料表 " + alias_ + " 目前的資料列有未存檔的變更,請先存檔或放棄再移動");
  return Status::Ok();
}

// Ids tell the two kinds of row apart: a stored row's id is its record number, above 0; an
// appended row's id is negative; 0 means no row.
int64_t Cursor::currentId() const {
  if (pos_ == Pos::kStored) return static_cast<int64_t>(source_->recno());
  if (pos_ == Pos::kAppended) {
    auto ids = buffer_.appendedIds();
    return appendedPos_ < ids.size() ? ids[appendedPos_] : 0;
  }
  return 0;
}

uint32_t Cursor::recno() const { return pos_ == Pos::kStored ? source_->recno() : 0; }

bool Cursor::rowChanged() const {
  int64_t id = currentId();
  return id != 0 && buffer_.hasChanges(id);
}

// A row moved to the end is not reported as deleted, although the moves skip it as they do deleted
// ones.
bool Cursor::rowDeleted() const {
  const BufferedRow* r = buffer_.find(currentId());
  return r && (r->state == RowState::kDeleted || r->state == RowState::kAppendedDeleted);
}

// A row the moves skip: deleted, or a stored row moved to the end.
static bool isDeletedState(const BufferedRow* r) {
  return r && (r->state == RowState::kDeleted || r->state == RowState::kAppendedDeleted || r->state == RowState::kMoved);
}

Result<bool> Cursor::settleForward() {
  // From the current stored row (or the end of the stored rows) forward to
  // a row not deleted in the buffer, then into the appended rows.
  while (pos_ == Pos::kStored) {
    if (!isDeletedState(buffer_.find(static_cast<int64_t>(source_->recno())))) return true;
    auto r = source_->next();
    if (!r.ok()) return r.status();
    if (!r.value()) {
      // When the stored rows run out the walk goes on at the first appended row, so both kinds
      // form one sequence.
      pos_ = Pos::kAppended;
      appendedPos_ = 0;
    }
  }
  if (pos_ == Pos::kAppended) {
    auto ids = buffer_.appendedIds();
    while (appendedPos_ < ids.size() && isDeletedState(buffer_.find(ids[appendedPos_]))) ++appendedPos_;
    if (appendedPos_ < ids.size()) return true;
    pos_ = Pos::kEof;
  }
  return false;
}

// The mirror of settleForward: back through the appended rows, then into the stored ones from
// their last. With three appended rows of which the last two are deleted, appendedPos_ goes 2, 1,
// 0 and stops there. Running out leaves the cursor before the first row.
Result<bool> Cursor::settleBackward() {
  if (pos_ == Pos::kAppended) {
    auto ids = buffer_.appendedIds();
    for (;;) {
      if (appendedPos_ < ids.size() && !isDeletedState(buffer_.find(ids[appendedPos_]))) return true;
      if (appendedPos_ == 0 || ids.empty()) break;
      --appendedPos_;
    }
    auto r = source_->last();
    if (!r.ok()) return r.status();
    pos_ = r.value() ? Pos::kStored : Pos::kBof;
  }
  while (pos_ == Pos::kStored) {
    if (!isDeletedState(buffer_.find(static_cast<int64_t>(source_->recno())))) return true;
    auto r = source_->prev();
    if (!r.ok()) return r.status();
    if (!r.value()) pos_ = Pos::kBof;
  }
  return false;
}

Result<bool> Cursor::firstRow() {
  cachedRecno_ = 0;  // a row is read anew each time the cursor comes to it
  auto r = source_->first();
  if (!r.ok()) return r.status();
  if (r.value()) {
    pos_ = Pos::kStored;
  } else {
    // No stored row does not mean no row: an empty table may still have appended rows in the
    // buffer.
    pos_ = Pos::kAppended;
    appendedPos_ = 0;
  }
  return settleForward();
}

Result<bool> Cursor::lastRow() {
  cachedRecno_ = 0;  // a row is read anew each time the cursor comes to it
  auto ids = buffer_.appendedIds();
  // Appended rows follow all stored ones, so the search for the last row starts with them and
  // reaches the stored rows through settleBackward.
  if (!ids.empty()) {
    pos_ = Pos::kAppended;
    appendedPos_ = ids.size() - 1;
  } else {
    auto r = source_->last();
    if (!r.ok()) return r.status();
    pos_ = r.value() ? Pos::kStored : Pos::kBof;
  }
  auto s = settleBackward();
  if (s.ok() && !s.value()) pos_ = Pos::kEof;  // an empty cursor is at its end
  return s;
}

Result<bool> Cursor::nextRow() {
  cachedRecno_ = 0;  // a row is read anew each time the cursor comes to it
  switch (pos_) {
    // Before the first row, the next one is the first. This is what lets locate() start from kBof.
    case Pos::kBof: return firstRow();
    case Pos::kEof: return false;
    case Pos::kStored: {
      auto r = source_->next();
      if (!r.ok()) return r.status();
      if (!r.value()) {
        pos_ = Pos::kAppended;
        appendedPos_ = 0;
      }
      return settleForward();
    }
    case Pos::kAppended:
      ++appendedPos_;
      return settleForward();
  }
  return false;
}

Result<bool> Cursor::prevRow() {
  cachedRecno_ = 0;  // a row is read anew each time the cursor comes to it
  switch (pos_) {
    case Pos::kBof: return false;
    case Pos::kEof: {
      auto r = lastRow();
      // lastRow leaves an empty cursor at its end. A step backward has to finish before the first
      // row instead.
      if (r.ok() && !r.value()) pos_ = Pos::kBof;
      return r;
    }
    case Pos::kStored: {
      auto r = source_->prev();
      if (!r.ok()) return r.status();
      if (!r.value()) {
        pos_ = Pos::kBof;
        return false;
      }
      return settleBackward();
    }
    case Pos::kAppended:
      // The first appended row is preceded by the last stored one, so the step crosses into the
      // source.
      if (appendedPos_ == 0) {
        auto r = source_->last();
        if (!r.ok()) return r.status();
        pos_ = r.value() ? Pos::kStored : Pos::kBof;
      } else {
        --appendedPos_;
      }
      return settleBackward();
  }
  return false;
}

// A cursor without rows is not an error here; it ends up at kEof and the call still succeeds.
Status Cursor::goTop() {
  KV_RETURN_IF_ERROR(checkMove());
  auto r = firstRow();
  return r.ok() ? Status::Ok() : r.status();
}

Status Cursor::goBottom() {
  KV_RETURN_IF_ERROR(checkMove());
  auto r = lastRow();
  return r.ok() ? Status::Ok() : r.status();
}

// Positive n moves forward, negative backward, and 0 stays; at most one of the two loops runs.
// Running out of rows ends the move without an error: skip(5) with two rows left stops at kEof and
// returns Ok.
Status Cursor::skip(int64_t n) {
  KV_RETURN_IF_ERROR(checkMove());
  for (int64_t i = 0; i < n; ++i) {
    auto r = nextRow();
    if (!r.ok()) return r.status();
    if (!r.value()) break;
  }
  for (int64_t i = 0; i > n; --i) {
    auto r = prevRow();
    if (!r.ok()) return r.status();
    if (!r.value()) break;
  }
  return Status::Ok();
}

// Reaches stored rows only, since an appended row has no record number yet. A record that the
// buffer holds as deleted or moved is treated as not found.
Result<bool> Cursor::gotoRecord(uint32_t recno) {
  KV_RETURN_IF_ERROR(checkMove());
  cachedRecno_ = 0;
  auto r = source_->gotoRecno(recno);
  if (!r.ok()) return r.status();
  if (!r.value() || isDeletedState(buffer_.find(recno))) {
    pos_ = Pos::kEof;
    return false;
  }
  pos_ = Pos::kStored;
  return true;
}

// The source searches the stored keys, so a row whose key was changed in the buffer is still found
// under its old one.
Result<bool> Cursor::seek(const std::vector<Value>& key, bool exact) {
  KV_RETURN_IF_ERROR(checkMove());
  cachedRecno_ = 0;
  auto r = source_->seek(key, exact);
  if (!r.ok()) return r.status();
  if (!r.value()) {
    // The source may rest on the next higher row after a miss, but the cursor reports the end, so
    // callers do not take that row for a match.
    pos_ = Pos::kEof;
    return false;
  }
  pos_ = Pos::kStored;
  if (isDeletedState(buffer_.find(source_->recno()))) {
    pos_ = Pos::kEof;
    return false;
  }
  return true;
}

Result<bool> Cursor::continueLocate(const Predicate& p) {
  KV_RETURN_IF_ERROR(checkMove());
  // Names are bound once to this cursor's fields, and the test reads through get(), so unsaved
  // changes count in the search.
  auto bound = p.bind([&](std::string_view n) { return fieldIndex(n); });
  if (!bound.ok()) return bound.status();
  for (;;) {
    // Moves before it tests, so a repeated call goes on after the last match instead of finding it
    // again.
    auto r = nextRow();
    if (!r.ok()) return r.status();
    if (!r.value()) return false;
    auto m = bound.value().eval([&](int i) { return get(i); });
    if (!m.ok()) return m.status();
    if (m.value()) return true;
  }
}

Result<bool> Cursor::locate(const Predicate& p) {
  KV_RETURN_IF_ERROR(checkMove());
  pos_ = Pos::kBof;
  return continueLocate(p);
}

Result<int64_t> Cursor::count() {
  int64_t n = 0;
  int64_t sz = source_->size();
  // A negative size means the source does not hold its rows in memory; liveCount is asked next,
  // and if that is negative too, the rows are walked.
  if (sz < 0) {
    auto live = source_->liveCount();
    if (!live.ok()) return live.status();
    sz = live.value();
  }
  if (sz >= 0) {
    n = sz;
    for (auto id : buffer_.ids()) {
      const BufferedRow* r = buffer_.find(id);
      if (id > 0 && (r->state == RowState::kDeleted || r->state == RowState::kMoved)) --n;
      if (id < 0 && r->state == RowState::kAppended) ++n;
    }
    return n;
  }
  // Walk the stored rows without disturbing the position.
  Pos savedPos = pos_;
  uint32_t savedRec = recno();
  size_t savedApp = appendedPos_;
  auto r = firstRow();
  while (r.ok() && r.value()) {
    ++n;
    r = nextRow();
  }
  if (!r.ok()) return r.status();
  pos_ = savedPos;
  appendedPos_ = savedApp;
  if (savedPos == Pos::kStored) {
    auto g = source_->gotoRecno(savedRec);
    if (!g.ok()) return g.status();
  }
  return n;
}

// The pointer leads to the one cached row and holds only until another row is read. Moves set
// cachedRecno_ to 0, so the cache serves repeated reads during one stay on a row.
Result<const std::vector<Value>*> Cursor::storedValues() {
  uint32_t rn = source_->recno();
  if (rn != 0 && rn == cachedRecno_) return &cached_;
  auto v = source_->values();
  // A row that does not read (a damaged memo): the message names the row.
  if (!v.ok()) return Status(v.status().code(), v.status().message() + "(資料表 " + alias_ + " 第 " + std::to_string(rn) + " 筆)");
  cachedRecno_ = rn;
  cached_ = std::move(v.value());
  return &cached_;
}

Result<Value> Cursor::readField(int field) {
  if (field < 0 || static_cast<size_t>(field) >= fields_.size()) return Status(Code::kNotFound, "沒有這個欄位");
  // Off any row, a field reads as the blank value of its type and not as an error.
  if (pos_ != Pos::kStored && pos_ != Pos::kAppended) return blankValue(fields_[static_cast<size_t>(field)]);
  // A buffered row hides the stored one, so the cursor sees its own unsent changes.
  if (const BufferedRow* r = buffer_.find(currentId())) return r->current[static_cast<size_t>(field)];
  auto v = storedValues();
  if (!v.ok()) return v.status();
  return (*v.value())[static_cast<size_t>(field)];
}

Result<Value> Cursor::get(int field) { return readField(field); }

Result<Value> Cursor::get(std::string_view name) {
  int i = fieldIndex(name);
  if (i < 0) return Status(Code::kNotFound, "資料表 " + alias_ + " 沒有欄位 " + std::string(name));
  return readField(i);
}

// For a buffered row this is the value it had when it was taken into the buffer; for an untouched
// row the old and the current value are the same.
Result<Value> Cursor::oldValue(int field) {
  if (field < 0 || static_cast<size_t>(field) >= fields_.size()) return Status(Code::kNotFound, "沒有這個欄位");
  if (const BufferedRow* r = buffer_.find(currentId())) return r->original[static_cast<size_t>(field)];
  return readField(field);
}

// Gives the buffered row that a change is to be written to, and creates it from the stored values
// at first use. Under pessimistic buffering that first use also takes the record lock.
Result<BufferedRow*> Cursor::touchCurrent() {
  if (pos_ == Pos::kAppended) return buffer_.find(currentId());
  if (pos_ != Pos::kStored) return Status(Code::kInvalid, "資料表 " + alias_ + " 目前沒有資料列");
  uint32_t rn = source_->recno();
  if (BufferedRow* r = buffer_.find(rn)) return r;
  const bool pessimistic = buffering_ == Buffering::kPessimisticRow || buffering_ == Buffering::kPessimisticTable;
  if (pessimistic) {
    // Lock first, then read: the row's original values are those stored
    // under the lock, so nobody can have changed them since.
    KV_RETURN_IF_ERROR(handle_->holdRecord(rn, ws_->lockWait()));
    // Values cached before the lock was granted may be out of date, so the next read must go to
    // the table.
    cachedRecno_ = 0;
  }
  auto v = storedValues();
  if (!v.ok()) {
    // No buffered row exists yet to remember the lock, so nothing else would release it.
    if (pessimistic) handle_->releaseRecord(rn);
    return v.status();
  }
  BufferedRow& row = buffer_.touch(rn, *v.value());
  row.locked = pessimistic;
  return &row;
}

// Clears the flag as well, so a second call for the same row does nothing.
void Cursor::releaseLock(BufferedRow& row) {
  if (row.locked && row.recno) handle_->releaseRecord(row.recno);
  row.locked = false;
}

Status Cursor::set(int field, const Value& v) {
  if (field < 0 || static_cast<size_t>(field) >= fields_.size()) return Status(Code::kNotFound, "沒有這個欄位");
  const CursorField& f = fields_[static_cast<size_t>(field)];
  auto r = touchCurrent();
  if (!r.ok()) return r.status();
  BufferedRow* row = r.value();
  // The values of a queued row were copied into its write operation, so a later change here would
  // not reach the table.
  if (row->queued) return Status(Code::kInvalid, "這筆資料已在進行中的交易裡送出");
  row->current[static_cast<size_t>(field)] = fitValue(f, v);
  // Without buffering the change is sent at once. The commit erases the row from the buffer, so
  // `row` must not be used after this call.
  if (buffering_ == Buffering::kNone) return autoSend(row->id);
  return Status::Ok();
}

Status Cursor::set(std::string_view name, const Value& v) {
  int i = fieldIndex(name);
  if (i < 0) return Status(Code::kNotFound, "資料表 " + alias_ + " 沒有欄位 " + std::string(name));
  return set(i, v);
}

// The new row exists only in the buffer, with a blank for every field, and gets a record number
// when its insert is committed.
Status Cursor::append() {
  KV_RETURN_IF_ERROR(checkMove());
  std::vector<Value> blank;
  for (const auto& f : fields_) blank.push_back(blankValue(f));
  BufferedRow& row = buffer_.append(blank);
  auto ids = buffer_.appendedIds();
  pos_ = Pos::kAppended;
  // The position among appended rows is an index into the list of ids, so it is looked up from the
  // new row's id.
  appendedPos_ = static_cast<size_t>(std::find(ids.begin(), ids.end(), row.id) - ids.begin());
  if (buffering_ == Buffering::kNone) return autoSend(row.id);
  return Status::Ok();
}

Status Cursor::moveToEnd() {
  KV_RETURN_IF_ERROR(checkMove());
  auto r = touchCurrent();
  if (!r.ok()) return r.status();
  BufferedRow* row = r.value();
  if (row->queued) return Status(Code::kInvalid, "這筆資料已在進行中的交易內送出");
  BufferedRow& moved = buffer_.append(row->current);
  moved.original = row->original;
  if (row->state == RowState::kAppended) {
    moved.movedFrom = row->movedFrom;  // a stand-in moves on; a new row stays new
    buffer_.erase(row->id);
  } else {
    moved.movedFrom = row->recno;
    row->state = RowState::kMoved;
  }
  auto ids = buffer_.appendedIds();
  pos_ = Pos::kAppended;
  appendedPos_ = static_cast<size_t>(std::find(ids.begin(), ids.end(), moved.id) - ids.begin());
  cachedRecno_ = 0;
  return Status::Ok();
}

void Cursor::dropMoved(uint32_t recno) {
  BufferedRow* from = buffer_.find(recno);
  if (!from || from->state != RowState::kMoved) return;
  releaseLock(*from);
  buffer_.erase(recno);
}

Status Cursor::deleteRow() {
  auto r = touchCurrent();
  if (!r.ok()) return r.status();
  if (r.value()->queued) return Status(Code::kInvalid, "這筆資料已在進行中的交易裡送出");
  buffer_.markDeleted(*r.value());
  if (buffering_ == Buffering::kNone) return autoSend(r.value()->id);
  return Status::Ok();
}

Status Cursor::setBuffering(Buffering b) {
  if (b == buffering_) return Status::Ok();
  // Only real changes block the switch. Rows that were touched but not changed may go, and their
  // locks are released below.
  if (buffer_.hasChanges())
    return Status(Code::kInvalid, "資料表 " + alias_ + " 有未存檔的變更,請先存檔或放棄再改變緩衝方式");
  for (auto id : buffer_.ids())
    if (auto* r = buffer_.find(id)) releaseLock(*r);
  buffer_.clear();
  buffering_ = b;
  return Status::Ok();
}

Status Cursor::autoSend(int64_t id) {
  // Inside a transaction an unbuffered change waits for the commit, which
  // sends it (Workspace::commit), so later changes of the row join it.
  if (ws_->transaction()) return Status::Ok();
  Transaction txn(ws_->transactionOptions());
  // Sent with force, so the test against values read earlier is left out; a view's key checks
  // still apply.
  KV_RETURN_IF_ERROR(sendRow(id, true, txn));
  return txn.commit();
}

// Fills the write operation for one buffered row. kNotFound is not a failure here but the sign
// that nothing needs writing, which sendRow acts on.
Status Cursor::valuesToOp(const BufferedRow& row, bool force, WriteOp& op) {
  op.target = handle_.get();
  op.recno = row.movedFrom ? row.movedFrom : row.recno;
  auto addKeyChecks = [&] {
    if (!view_) return;
    // The key fields of a view must still hold the values first read. These checks are added even
    // when `force` is set; a table cursor has none.
    for (int k : view_->keyFields) {
      const CursorField& f = fields_[static_cast<size_t>(k)];
      op.checks.push_back({f.baseIndex, row.original[static_cast<size_t>(k)], true});
    }
  };
  switch (row.state) {
    case RowState::kAppendedDeleted:
    case RowState::kMoved:  // its stand-in sends it
      return Status(Code::kNotFound, "沒有要存檔的變更");
    case RowState::kDeleted:
      op.kind = WriteOp::Kind::kDelete;
      addKeyChecks();
      return Status::Ok();
    case RowState::kAppended:
      if (!row.movedFrom) {
        op.kind = WriteOp::Kind::kInsert;
        // An insert carries all updatable fields, blank ones included, while an update below
        // carries only the modified ones.
        for (size_t i = 0; i < fields_.size(); ++i)
          if (fields_[i].updatable) op.values.emplace_back(fields_[i].baseIndex, row.current[i]);
        return Status::Ok();
      }
      [[fallthrough]];  // a moved stored row: a change of its record
    case RowState::kChanged: {
      op.kind = WriteOp::Kind::kUpdate;
      addKeyChecks();
      const std::vector<int> modified = RowBuffer::modifiedFields(row);
      for (int i : modified) {
        const CursorField& f = fields_[static_cast<size_t>(i)];
        if (f.updatable) op.values.emplace_back(f.baseIndex, row.current[static_cast<size_t>(i)]);
      }
      if (op.values.empty()) return Status(Code::kNotFound, "沒有要存檔的變更");
      if (!force) {
        // The conflict test: the fields the where-type names must still hold
        // what was read (a table cursor: the fields changed here).
        const ViewProperties props = view_ ? view_->spec.properties : ViewProperties{};
        for (size_t i = 0; i < fields_.size(); ++i) {
          const CursorField& f = fields_[i];
          if (f.key && view_) continue;  // checked above
          bool isModified = std::find(modified.begin(), modified.end(), static_cast<int>(i)) != modified.end();
          // Suppose three updatable fields of which one was changed: where-type 2 compares all
          // three, 1 compares none beyond the keys, and any other value compares the changed one.
          bool compare = props.whereType == 2 ? f.updatable : props.whereType == 1 ? false : isModified;
          if (f.type == 'M' && !props.compareMemo) compare = false;
          if (compare) op.checks.push_back({f.baseIndex, row.original[i], false});
        }
      }
      return Status::Ok();
    }
  }
  return Status::Ok();
}

// Adds the operation for one row to the transaction without writing anything itself. The row stays
// in the buffer, marked queued, until the transaction calls `committed` or `failed`.
Status Cursor::sendRow(int64_t id, bool force, Transaction& txn) {
  BufferedRow* row = buffer_.find(id);
  if (!row || row->queued || row->state == RowState::kMoved) return Status::Ok();  // a moved row: its stand-in sends
  WriteOp op;
  Status st = valuesToOp(*row, force, op);
  const uint32_t from = row->movedFrom;
  // The row leaves the buffer with its lock, so it does not come up again at the next send.
  if (st.code() == Code::kNotFound) {
    // Appended and deleted again, or changed back to what it was: nothing
    // reaches the table (a moved row stands where it was stored again).
    releaseLock(*row);
    buffer_.erase(id);
    if (from) dropMoved(from);
    return Status::Ok();
  }
  KV_RETURN_IF_ERROR(st);
  // Validated before the row is marked queued, so a refused row can still be edited and sent
  // again.
  KV_RETURN_IF_ERROR(Transaction::validate(op));
  row->queued = true;
  const RowState state = row->state;
  // Runs later, so it finds the row by id instead of keeping a pointer. It also captures this
  // cursor, which must still exist when the transaction ends.
  op.committed = [this, id, state, from](uint32_t recno) {
    BufferedRow* r = buffer_.find(id);
    if (!r) return;
    std::vector<Value> values = r->current;
    releaseLock(*r);
    // Has to be asked before the erase, because the id of an appended row is looked up in the
    // buffer.
    bool wasCurrent = currentId() == id;
    buffer_.erase(id);
    if (from) dropMoved(from);
    cachedRecno_ = 0;
    if (state == RowState::kDeleted) {
      source_->forget(recno);
      if (wasCurrent) pos_ = Pos::kEof;
    } else {
      // The source must know the record before the cursor goes to it: a tag source refuses numbers
      // above its limit unless they were adopted.
      source_->adopt(recno, values);
      if (state == RowState::kAppended && wasCurrent) {
        // The row the cursor stood on is now a stored one, so the position changes from the
        // appended list to its record.
        auto g = source_->gotoRecno(recno);
        pos_ = g.ok() && g.value() ? Pos::kStored : Pos::kEof;
      } else if (state == RowState::kAppended && pos_ == Pos::kAppended) {
        // The appended rows before the current one shrank by one.
        auto ids = buffer_.appendedIds();
        if (appendedPos_ > 0) --appendedPos_;
        if (appendedPos_ >= ids.size()) pos_ = Pos::kEof;
      }
    }
  };
  // The row keeps its changes and its lock; only the queued mark goes, so it can be edited or sent
  // again.
  op.failed = [this, id] {
    if (BufferedRow* r = buffer_.find(id)) r->queued = false;
  };
  txn.add(std::move(op));
  return Status::Ok();
}

Status Cursor::send(Scope scope, bool force) {
  if (view_ && !view_->sendUpdates) return Status::Ok();  // the view writes nothing back
  std::vector<int64_t> ids;
  // Under row buffering only the current row is sent, whatever scope was asked for.
  if (scope == Scope::kCurrentRow || buffering_ == Buffering::kOptimisticRow || buffering_ == Buffering::kPessimisticRow) {
    int64_t id = currentId();
    if (id != 0 && buffer_.find(id)) ids.push_back(id);
  } else {
    ids = buffer_.ids();
  }
  if (ids.empty()) return Status::Ok();
  Transaction* open = ws_->transaction();
  Transaction local(ws_->transactionOptions());
  // Joins the workspace's open transaction if there is one, and its commit then writes the rows.
  // Otherwise a local one is committed below, so all the rows go together.
  Transaction& txn = open ? *open : local;
  for (int64_t id : ids) {
    Status st = sendRow(id, force, txn);
    if (!st.ok()) {
      // A transaction opened elsewhere is left to its owner, who learns of the failure from the
      // returned status.
      if (!open) local.rollback();
      return st;
    }
  }
  if (!open) return local.commit();
  return Status::Ok();
}

Status Cursor::revert(Scope scope) {
  std::vector<int64_t> ids;
  if (scope == Scope::kCurrentRow) {
    int64_t id = currentId();
    if (id != 0 && buffer_.find(id)) ids.push_back(id);
  } else {
    ids = buffer_.ids();
  }
  bool onAppended = pos_ == Pos::kAppended;
  int64_t cur = currentId();
  for (int64_t id : ids) {
    BufferedRow* r = buffer_.find(id);
    if (!r || r->queued) continue;
    const uint32_t from = r->movedFrom;
    releaseLock(*r);
    buffer_.erase(id);
    if (from) dropMoved(from);  // back where it was stored
  }
  if (onAppended && !buffer_.find(cur)) {
    // The appended row the cursor stood on is gone: stand past the end.
    pos_ = Pos::kEof;
  } else if (onAppended) {
    auto ids2 = buffer_.appendedIds();
    // The current row can survive when it is queued. Rows before it may have gone, so its index is
    // worked out again.
    appendedPos_ = static_cast<size_t>(std::find(ids2.begin(), ids2.end(), cur) - ids2.begin());
  }
  return Status::Ok();
}

// Names are stored in lower case, as the lookup in makeSource expects. A new value takes effect
// when the view is next filled.
void Cursor::setParameter(std::string_view name, Value v) { parameters_[text::lower(name)] = std::move(v); }

// Chooses how the rows are read. A table cursor walks the records or the tag it was ordered by; a
// view walks a tag if its order and filter allow, and otherwise collects and sorts its rows in
// memory. source_ is replaced only on success, so after a failure the earlier one is still in
// place.
Status Cursor::makeSource() {
  Table& t = *handle_->table;
  cachedRecno_ = 0;
  if (!view_) {
    if (order_.empty()) {
      source_ = std::make_unique<RecordOrderSource>(t, fields_);
      return Status::Ok();
    }
    auto* idx = dynamic_cast<CdxIndex*>(t.structuralIndex());
    int tag = idx ? idx->findTag(order_) : -1;
    // A damaged index is reported as such, before the lack of a tag would be put down to a wrong
    // name.
    if (!idx && !t.indexDamage().empty()) return Status(Code::kCorrupt, t.indexDamage());
    if (tag < 0) return Status(Code::kNotFound, "資料表 " + alias_ + " 沒有索引標籤 " + order_);
    // No record limit, filter or lower bound: a table cursor also shows rows appended after this
    // point.
    source_ = std::make_unique<TagSource>(t, *idx, tag, fields_, UINT32_MAX, std::nullopt, std::string());
    return Status::Ok();
  }
  // A view: resolve the parameters now.
  ParameterSource ps;
  ps.parameter = [this](std::string_view n) -> Result<Value> {
    // The cursor's own parameters come before those of the workspace.
    auto it = parameters_.find(text::lower(n));
    if (it != parameters_.end()) return it->second;
    return ws_->parameter(n);
  };
  ps.cursorField = [this](std::string_view a, std::string_view f) -> Result<Value> {
    Cursor* c = ws_->cursor(a);
    if (!c) return Status(Code::kNotFound, "檢視 " + alias_ + " 需要在同一工作區開啟 " + std::string(a));
    // Takes the value from the row the other cursor stands on now. When that cursor moves, this
    // view keeps its rows until it is queried again.
    return c->get(f);
  };
  auto pred = predicateFromFilter(view_->spec.filter, ps);
  if (!pred.ok()) return pred.status();
  const RecordLayout& layout = t.layout();
  // Bound to the table's layout and not to the cursor's fields, so the filter can name columns
  // that the view does not show.
  auto bound = pred.value().bind([&](std::string_view n) { return layout.find(n); });
  if (!bound.ok()) return bound.status();
  // Comes before any use of recordCount(), which sets both the limit of a tag walk and the end of
  // a full scan.
  KV_RETURN_IF_ERROR(t.refresh());

  // Walk a tag when the order is one field that a tag gives exactly, and the
  // filter is at most a lower bound on it: the rows are then read as reached.
  if (view_->order.size() == 1) {
    const CursorField& of = fields_[static_cast<size_t>(view_->order[0])];
    auto* idx = dynamic_cast<CdxIndex*>(t.structuralIndex());
    int tag = -1;
    if (idx && of.type == 'C') {
      for (size_t i = 0; i < idx->tags().size(); ++i) {
        const auto& ti = idx->tags()[i];
        // A unique tag does not hold an entry for every record, so walking it would lose rows.
        if (text::lower(text::trim(ti.expr.text())) == of.name && !ti.unique()) {
          tag = static_cast<int>(i);
          break;
        }
      }
    }
    std::string low;
    bool rangeOnly = true;
    for (auto& term : bound.value().conjunctTerms()) {
      if (term.field == of.baseIndex && term.op == CompareOp::kGe && term.value.kind() == Value::Kind::kText)
        low = text::rtrim(term.value.asText());
      else
        rangeOnly = false;
    }
    if (tag >= 0) {
      std::optional<Predicate::Bound> residual;
      // A term other than the lower bound makes the whole filter be tested on each row reached.
      // With only "code >= 'B10'" the bound "B10" does the work alone.
      if (!rangeOnly) residual = bound.value();
      // The record count of this moment is the limit, so rows that others append later do not
      // appear before the next query.
      source_ = std::make_unique<TagSource>(t, *idx, tag, fields_, t.recordCount(), residual, low);
      return Status::Ok();
    }
  }

  std::vector<MaterializedSource::Row> rows;
  // Adds one record to the result if it is live and passes the filter. Both the index path and the
  // full scan go through here, so a candidate set that is too wide does no harm.
  auto take = [&](uint32_t r) -> Status {
    auto rec = t.recordView(r);
    if (!rec.ok()) return rec.status();
    if (t.isDeleted(rec.value())) return Status::Ok();
    std::string copy(rec.value());  // get() of a memo may move the table's cache
    auto m = bound.value().eval([&](int i) { return t.get(copy, i); });
    if (!m.ok()) return m.status();
    if (!m.value()) return Status::Ok();
    auto vals = readValues(t, copy, fields_);
    if (!vals.ok()) return vals.status();
    rows.push_back({r, std::move(vals.value())});
    return Status::Ok();
  };
  // Candidates: the rows under the key of an equality term when a tag's key
  // begins with that field (the lines of one ticket) or, for a date, is
  // that field alone (one day's tickets), else every row.  Each candidate
  // is still checked against the whole filter below.
  auto* idx = dynamic_cast<CdxIndex*>(t.structuralIndex());
  int tag = -1;
  std::string prefix;
  for (auto& term : bound.value().conjunctTerms()) {
    // The first equality term that some tag can serve is used; later ones are left to the filter.
    if (!idx || tag >= 0 || term.op != CompareOp::kEq) continue;
    const FieldInfo& fi = layout.fields[static_cast<size_t>(term.field)];
    std::string name = text::lower(fi.name);
    if (fi.type == 'D' && term.value.kind() != Value::Kind::kText) {
      for (size_t i = 0; i < idx->tags().size(); ++i) {
        const auto& ti = idx->tags()[i];
        // A key of that field alone: every row of the date has this key.
        const std::string e = text::lower(text::trim(ti.expr.text()));
        if (e != name && e != "dtos(" + name + ")") continue;
        std::string probe = t.blankRecord();
        if (!t.set(probe, term.field, term.value).ok()) break;
        tag = static_cast<int>(i);
        prefix = ti.expr.evaluate(probe);
        break;
      }
      continue;
    }
    if (term.value.kind() != Value::Kind::kText || fi.type != 'C') continue;
    for (size_t i = 0; i < idx->tags().size(); ++i) {
      const auto& ti = idx->tags()[i];
      std::string e = text::lower(text::trim(ti.expr.text()));
      // The first part of a joined key: "ticket+line" gives "ticket", and an expression without a
      // plus sign is taken whole.
      std::string head = e.substr(0, e.find('+'));
      if (text::trim(head) == name && !ti.unique() && ti.expr.isCharacter()) {
        tag = static_cast<int>(i);
        // Padded to the field's full length, so that in a field of 5 characters the value "12"
        // does not also select keys that begin with "123".
        prefix = text::pad(term.value.asText(), fi.length);
        break;
      }
    }
  }
  if (tag >= 0) {
    std::string probe = prefix;
    // The rest of the key is filled with the lowest byte, which puts the probe at or before every
    // key that starts with the prefix.
    probe.resize(idx->tags()[static_cast<size_t>(tag)].expr.length(), '\0');
    CdxFile::Cursor ic;
    auto r = checkedSeek(t, *idx, tag, probe, prefix.size(), ic);
    std::vector<uint32_t> recnos;
    // Equal prefixes stand next to each other in the tag, so the first key without the prefix ends
    // the run.
    while (r.ok() && r.value() && ic.key.compare(0, prefix.size(), prefix) == 0) {
      recnos.push_back(ic.recno);
      r = idx->file().next(tag, ic);
    }
    if (!r.ok()) return r.status();
    std::sort(recnos.begin(), recnos.end());  // ties keep record order, as in a scan
    for (uint32_t rn : recnos) KV_RETURN_IF_ERROR(take(rn));
  } else {
    for (uint32_t r = 1; r <= t.recordCount(); ++r) KV_RETURN_IF_ERROR(take(r));
  }
  const auto& order = view_->order;
  // The sort is stable, so rows equal in all order fields stay in record order, in which both
  // paths above collected them.
  std::stable_sort(rows.begin(), rows.end(), [&](const MaterializedSource::Row& a, const MaterializedSource::Row& b) {
    for (int o : order) {
      bool ok = false;
      int c = compareValues(a.values[static_cast<size_t>(o)], b.values[static_cast<size_t>(o)], &ok);
      if (c != 0) return c < 0;
    }
    return false;
  });
  source_ = std::make_unique<MaterializedSource>(std::move(rows), order);
  return Status::Ok();
}

// Rebuilds the source and goes to the first row. Unsaved changes are refused first, because the
// buffer is emptied here.
Status Cursor::requery() {
  if (buffer_.hasChanges())
    return Status(Code::kInvalid, "資料表 " + alias_ + " 有未存檔的變更,請先存檔或放棄再重新查詢");
  for (auto id : buffer_.ids())
    if (auto* r = buffer_.find(id)) releaseLock(*r);
  buffer_.clear();
  KV_RETURN_IF_ERROR(makeSource());
  filled_ = true;
  auto r = firstRow();
  return r.ok() ? Status::Ok() : r.status();
}

Status Cursor::refresh() {
  // A view's rows were chosen when it was filled, so it has to be queried again. A table cursor
  // only rereads its table and keeps its place.
  if (view_) return requery();
  KV_RETURN_IF_ERROR(checkMove());
  KV_RETURN_IF_ERROR(handle_->table->refresh());
  cachedRecno_ = 0;
  uint32_t rn = recno();
  if (rn) {
    // Finds the row again by record number. If it has been deleted meanwhile, the cursor stands at
    // its end; an appended row has number 0 and is not looked up.
    auto g = source_->gotoRecno(rn);
    if (!g.ok()) return g.status();
    if (!g.value()) pos_ = Pos::kEof;
  }
  return Status::Ok();
}

Status Cursor::setOrder(std::string_view tag) {
  if (view_) return Status(Code::kInvalid, "檢視的順序不能變更");
  // Read before makeSource replaces the source, whose position would otherwise be lost.
  uint32_t rn = recno();
  std::string saved = order_;
  // An empty tag name puts the cursor back into record order.
  order_ = text::lower(tag);
  Status st = makeSource();
  if (!st.ok()) {
    // An unusable tag leaves the cursor with its former order, and the source is built again to
    // match.
    order_ = saved;
    (void)makeSource();
    return st;
  }
  if (rn) {
    auto g = source_->gotoRecno(rn);
    if (!g.ok()) return g.status();
    pos_ = g.value() ? Pos::kStored : Pos::kEof;
  } else if (pos_ == Pos::kStored) {
    pos_ = Pos::kEof;
  }
  return Status::Ok();
}

}  // namespace kv
