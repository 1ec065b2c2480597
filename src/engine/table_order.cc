/*
 * Keeps a position on the live rows of a table, found either by counting record numbers or by
 * walking one tag of its index. Moves in both orders report through recno_, eof_ and bof_; the
 * indexed ones also hold cur_ on the tag entry of that row. Indexed steps go through settle, which
 * passes over entries whose rows are marked deleted. A forward walk begun by goTop is counted by
 * walk_ and compared with the table's row count at the end. Seeks turn the value into key bytes,
 * land through checkedSeek and then look for a live match.
 */
#include "engine/table_order.h"

#include <cstring>

#include "engine/key_encoding.h"

namespace kv {

namespace {

// Holds the read scope of an index file for the life of the object. endRead is called only when
// beginRead succeeded, so the two stay paired. The caller must test status() before reading the
// index.
class ReadLock {
 public:
  explicit ReadLock(CdxFile* f) : f_(f), st_(f ? f->beginRead() : Status::Ok()) {}
  ~ReadLock() {
    if (f_ && st_.ok()) f_->endRead();
  }
  const Status& status() const { return st_; }

 private:
  CdxFile* f_;
  Status st_;
};

}  // namespace

TableOrder::TableOrder(Table& table) : table_(table) {
  index_ = dynamic_cast<CdxIndex*>(table.structuralIndex());
}

Status TableOrder::setOrder(std::string_view tag) {
  // Fetched again because the table's index object may have changed since the last call.
  index_ = dynamic_cast<CdxIndex*>(table_.structuralIndex());
  walk_.stop();
  // Without an index the tag lookup below would answer kNotFound and hide the reason, so known
  // damage is reported first.
  if (!tag.empty() && !index_ && !table_.indexDamage().empty())
    return Status(Code::kCorrupt, table_.indexDamage());
  if (tag.empty()) {
    tag_ = -1;
    tagName_.clear();
    cur_ = CdxFile::Cursor();
    return Status::Ok();
  }
  int i = index_ ? index_->findTag(tag) : -1;
  if (i < 0) return Status(Code::kNotFound, "資料表 " + table_.path() + " 沒有索引標籤 " + std::string(tag));
  tag_ = i;
  tagName_ = index_->tags()[static_cast<size_t>(i)].name;
  cur_ = CdxFile::Cursor();
  // The new tag has its own entry for the current row; go() finds it so that the next skip starts
  // there. At eof, or before any positioning, there is no row to find.
  if (!eof_ && recno_ > 0) return go(recno_);
  return Status::Ok();
}

Result<bool> TableOrder::deleted(uint32_t recno) {
  // An index entry can name a row that another process has just appended, so the count is read
  // again before the number is used.
  if (recno > table_.recordCount()) KV_RETURN_IF_ERROR(table_.refresh());
  return table_.isDeleted(recno);
}

Status TableOrder::atEnd() {
  eof_ = true;
  cur_.valid = false;
  // One past the last row: with 10 rows, recno_ becomes 11.
  recno_ = table_.recordCount() + 1;
  return Status::Ok();
}

// Moves from the entry `found` in the direction given to the first live row.
// `none` when there is none: going forward the position is then eof, going
// backward it is unchanged.
Status TableOrder::settle(Result<bool> found, bool forward, bool& none) {
  none = false;
  for (;;) {
    if (!found.ok()) return found.status();
    if (!*found) {
      none = true;
      // The count is checked before eof is reported, so a walk that missed entries ends in an
      // error and not as a complete pass.
      if (forward) KV_RETURN_IF_ERROR(walk_.end(table_, *index_));
      return forward ? atEnd() : Status::Ok();
    }
    // Counted before the delete mark is looked at, because deleted rows have entries too: 5 rows
    // with 2 deleted must still give 5 entries.
    if (forward) walk_.entry(cur_);
    auto del = deleted(cur_.recno);
    if (!del.ok()) return del.status();
    if (!*del) {
      recno_ = cur_.recno;
      eof_ = false;
      return Status::Ok();
    }
    found = step(forward);
  }
}

Status IndexWalkCheck::end(Table& table, CdxIndex& index) {
  if (!on_) return Status::Ok();
  // Switched off first, so one walk is judged once; the next goTop starts a new count.
  on_ = false;
  if (entries_ == rows_) return Status::Ok();
  // A mismatch proves damage only if the table did not grow. Started at 100 rows with 101 entries
  // passed, a fresh count of 101 explains the difference, while a count still at 100 does not.
  KV_RETURN_IF_ERROR(table.refresh());
  if (table.recordCount() != rows_) return Status::Ok();  // rows appended meanwhile
  std::string msg = index.damageMessage();
  table.setIndexDamaged(msg);
  return Status(Code::kCorrupt, msg);
}

Result<bool> checkedSeek(Table& table, CdxIndex& index, int tag, std::string_view probe, size_t leading,
                         CdxFile::Cursor& c) {
  const CdxIndex::RowFetch fetch = [&table](uint32_t r) { return table.recordView(r); };
  auto once = [&]() -> Result<bool> {
    auto found = index.file().seek(tag, probe, 0, c);
    if (!found.ok()) return found;
    KV_RETURN_IF_ERROR(index.checkSeek(tag, probe, leading, c, *found, fetch));
    return found;
  };
  table.dropCache();  // the rows as they are now
  auto r = once();
  // A disagreement, or a change another process left half-written (which
  // the write lock's holder mends first): looked at again at rest.
  if (r.ok() || r.status().code() != Code::kCorrupt ||
      (r.status().message() != index.damageMessage() && !index.interrupted()))
    return r;
  // Kept outside the lambda because steady() passes back just a Status; the found flag has to
  // leave through this variable.
  Result<bool> again = false;
  KV_RETURN_IF_ERROR(table.steady([&]() -> Status {
    again = once();
    return again.ok() ? Status::Ok() : again.status();
  }));
  return again;
}

Result<bool> TableOrder::step(bool forward) {
  // A false here does not mean the end of the tag, just that the node already read cannot give the
  // neighbour; next or prev then decides.
  if (index_->file().stepCached(tag_, cur_, forward)) return true;
  return forward ? index_->file().next(tag_, cur_) : index_->file().prev(tag_, cur_);
}

// The `none` flag can be dropped going forward, since settle has already set eof_ in that case.
Status TableOrder::settleForward(Result<bool> found) {
  bool none = false;
  return settle(std::move(found), true, none);
}

Status TableOrder::settleBackward(Result<bool> found, bool& none) { return settle(std::move(found), false, none); }

Status TableOrder::goTop() {
  KV_RETURN_IF_ERROR(table_.refresh());
  bof_ = false;
  if (tag_ < 0) {
    eof_ = false;
    // Record 0 stands before the first row, so a skip of one live row from it tests row 1 first.
    recno_ = 0;
    Status st = skipPhysical(1);
    if (eof_) bof_ = true;
    return st;
  }
  ReadLock lock(&index_->file());
  KV_RETURN_IF_ERROR(lock.status());
  // Must come before the first entry is settled, or that entry would be missing from the count.
  walk_.start(table_, index_->file().tags()[static_cast<size_t>(tag_)]);
  KV_RETURN_IF_ERROR(settleForward(index_->file().first(tag_, cur_)));
  if (eof_) bof_ = true;
  return Status::Ok();
}

Status TableOrder::goBottom() {
  // A walk that does not start at the first entry cannot be compared with the row count.
  walk_.stop();
  KV_RETURN_IF_ERROR(table_.refresh());
  bof_ = false;
  if (tag_ < 0) {
    for (uint32_t r = table_.recordCount(); r >= 1; --r) {
      auto del = deleted(r);
      if (!del.ok()) return del.status();
      if (!*del) {
        recno_ = r;
        eof_ = false;
        return Status::Ok();
      }
    }
    bof_ = true;
    return atEnd();
  }
  ReadLock lock(&index_->file());
  KV_RETURN_IF_ERROR(lock.status());
  bool none = false;
  KV_RETURN_IF_ERROR(settleBackward(index_->file().last(tag_, cur_), none));
  // Going backward settle leaves the position as it was, so the empty case has to be turned into
  // eof here.
  if (none) {
    bof_ = true;
    return atEnd();
  }
  return Status::Ok();
}

Status TableOrder::skipPhysical(int64_t n) {
  const uint32_t count = table_.recordCount();
  if (n > 0) {
    bof_ = false;
    uint32_t r = eof_ ? count + 1 : recno_;
    // Each round moves to the next live row. With rows 1 to 5 and row 3 deleted, a skip of 2 from
    // row 2 goes to 4, then 5; one more leaves r at 6, which is eof.
    for (; n > 0 && r <= count; --n) {
      for (++r; r <= count; ++r) {
        auto del = deleted(r);
        if (!del.ok()) return del.status();
        if (!*del) break;
      }
    }
    if (r > count) return atEnd();
    recno_ = r;
    eof_ = false;
    return Status::Ok();
  }
  uint32_t r = eof_ ? count + 1 : recno_;
  for (; n < 0; ++n) {
    uint32_t q = r;
    // q is unsigned: r has to be at least 1, and the loop stops when q reaches 0, the sign that no
    // live row lies before r.
    for (--q; q >= 1; --q) {
      auto del = deleted(q);
      if (!del.ok()) return del.status();
      if (!*del) break;
    }
    if (q == 0) {
      bof_ = true;
      if (eof_) return atEnd();  // no live row at all
      // r still holds the last live row reached. From row 4 with row 1 live, a skip of -10 ends on
      // row 1 with bof_ set.
      break;
    }
    r = q;
  }
  recno_ = r;
  eof_ = false;
  return Status::Ok();
}

Status TableOrder::skipIndexed(int64_t n) {
  if (n > 0) {
    bof_ = false;
    if (eof_) return Status::Ok();
    for (; n > 0 && !eof_; --n) KV_RETURN_IF_ERROR(settleForward(step(true)));
    return Status::Ok();
  }
  walk_.stop();
  for (; n < 0; ++n) {
    bool none = false;
    // From eof the move to the last live row uses up one step: -1 gives the last live row, -2 the
    // one before it.
    if (eof_) {
      KV_RETURN_IF_ERROR(settleBackward(index_->file().last(tag_, cur_), none));
      if (none) {
        bof_ = true;
        return atEnd();
      }
      continue;
    }
    // settle may walk cur_ back over deleted rows before finding no live one. The copy puts it
    // back, so that cur_ and recno_ name the same row again.
    CdxFile::Cursor keep = cur_;
    KV_RETURN_IF_ERROR(settleBackward(step(false), none));
    if (none) {
      // Before the first row: stay on it.
      bof_ = true;
      cur_ = keep;
      return Status::Ok();
    }
  }
  return Status::Ok();
}

Status TableOrder::skip(int64_t n) {
  if (n == 0) return Status::Ok();
  if (tag_ < 0) return skipPhysical(n);
  return skipIndexed(n);
}

Status TableOrder::go(uint32_t recno) {
  walk_.stop();
  if (recno > table_.recordCount()) KV_RETURN_IF_ERROR(table_.refresh());
  if (recno == 0 || recno > table_.recordCount())
    return Status(Code::kNotFound, "第 " + std::to_string(recno) + " 筆超出範圍:" + table_.path());
  bof_ = false;
  eof_ = false;
  recno_ = recno;
  if (tag_ < 0) return Status::Ok();
  // The entry is found by the row's own key, computed from its stored bytes; the record number
  // passed to the seek tells rows of equal key apart.
  auto rec = table_.readRecord(recno);
  if (!rec.ok()) return rec.status();
  std::string key = index_->tags()[static_cast<size_t>(tag_)].expr.evaluate(*rec);
  ReadLock lock(&index_->file());
  KV_RETURN_IF_ERROR(lock.status());
  auto found = index_->file().seek(tag_, key, recno, cur_);
  if (!found.ok()) return found.status();
  // The seek can land on another row's entry, so record number and key are both compared before
  // the entry is accepted.
  if (!*found || cur_.recno != recno || cur_.key != key)
    return Status(Code::kCorrupt, "資料表 " + table_.path() + " 的索引標籤 " + tagName_ + " 缺少第 " +
                                      std::to_string(recno) + " 筆的索引(請重建索引)");
  return Status::Ok();
}

Result<bool> TableOrder::seek(const Value& v, SeekMode mode) {
  if (tag_ < 0) return Status(Code::kInvalid, "搜尋須先設定索引順序:" + table_.path());
  const KeyExpr& e = index_->tags()[static_cast<size_t>(tag_)].expr;
  std::string key;
  auto wrongKind = [&]() {
    return Status(Code::kInvalid, "以型態不符的值搜尋索引標籤 " + tagName_);
  };
  switch (e.type()) {
    case 'C':
      if (v.kind() != Value::Kind::kText) return wrongKind();
      key = v.asText();
      // Text longer than the key cannot match beyond the key length, so it is cut. For kExact it
      // is then padded to the full length, while the other modes leave it short, to be matched as
      // a leading part.
      if (key.size() > e.length()) key.resize(e.length());
      if (mode == SeekMode::kExact) key = padCharKey(key, e.length());
      break;
    case 'N': case 'Y': {
      double d;
      if (v.kind() == Value::Kind::kDecimal) d = v.asDecimal().toDouble();
      else if (v.kind() == Value::Kind::kInt) d = v.asInt();
      else return wrongKind();
      if (e.type() == 'N') key = keyenc::encodeDouble(d);
      else {
        key.assign(8, '\0');
        // Scaled to ten-thousandths and rounded half away from zero, because the cast alone would
        // truncate: 12.34567 becomes 123456.7, then 123457, and -12.34567 becomes -123457.
        keyenc::putInt64(static_cast<int64_t>(d * 10000.0 + (d < 0 ? -0.5 : 0.5)), key.data());
      }
      break;
    }
    case 'I':
      if (v.kind() == Value::Kind::kInt) key = keyenc::encodeInt32(v.asInt());
      else if (v.kind() == Value::Kind::kDecimal) key = keyenc::encodeInt32(static_cast<int32_t>(v.asDecimal().toInt64()));
      else return wrongKind();
      break;
    case 'D':
      if (v.kind() == Value::Kind::kDate) key = keyenc::encodeDouble(v.asDate().julian());
      else if (v.kind() == Value::Kind::kDateTime) key = keyenc::encodeDouble(v.asDateTime().date().julian());
      else return wrongKind();
      break;
    case 'T':
      if (v.kind() == Value::Kind::kDateTime) {
        const DateTime& t = v.asDateTime();
        // The time is a fraction of the day: noon is 43200000 / 86400000 = 0.5 added to the day
        // number. An empty datetime is encoded as 0.
        key = keyenc::encodeDouble(t.isEmpty() ? 0.0 : t.date().julian() + t.msecOfDay() / 86400000.0);
      } else if (v.kind() == Value::Kind::kDate) {
        // With no fraction added, a plain date stands for midnight of that day.
        key = keyenc::encodeDouble(v.asDate().julian());
      } else {
        return wrongKind();
      }
      break;
    case 'L':
      if (v.kind() != Value::Kind::kBool) return wrongKind();
      key = v.asBool() ? "T" : "F";
      break;
    default:
      return wrongKind();
  }
  return seekKey(key, mode);
}

Result<bool> TableOrder::seekKey(std::string_view key, SeekMode mode) {
  if (tag_ < 0) return Status(Code::kInvalid, "搜尋須先設定索引順序:" + table_.path());
  walk_.stop();
  table_.dropCache();  // delete marks as they are now
  const uint16_t kl = index_->tags()[static_cast<size_t>(tag_)].expr.length();
  if (key.size() > kl) key = key.substr(0, kl);
  // A key of full length is compared whole in every mode; a shorter one, outside kExact, is
  // compared over its own length.
  const bool whole = mode == SeekMode::kExact || key.size() == kl;
  auto matches = [&]() {
    return whole ? cur_.key.size() == key.size() && cur_.key == key
                 : std::memcmp(cur_.key.data(), key.data(), key.size()) == 0;
  };
  bof_ = false;
  std::string padded(key);
  // Zero bytes sort before any other, so the probe lands ahead of the keys beginning with the
  // text: "AB" in a 5-byte key sorts before "AB" and three blanks.
  padded.resize(kl, '\0');
  // The seek reads in a scope of its own (its check may need the write
  // lock); a step past a deleted row takes one of its own as any step does.
  auto found = checkedSeek(table_, *index_, tag_, padded, key.size(), cur_);
  for (;;) {
    if (!found.ok()) return found.status();
    if (!*found) {
      KV_RETURN_IF_ERROR(atEnd());
      return false;
    }
    // Tested again in each round, because the step past a deleted row may have left the matching
    // keys.
    if (!matches()) {
      if (mode == SeekMode::kNear) {
        // cur_ already stands on the next key, hence `true` as the found flag; settle moves on
        // only if that row is deleted. The answer is still false, though eof_ may be clear.
        KV_RETURN_IF_ERROR(settleForward(true));
      } else {
        KV_RETURN_IF_ERROR(atEnd());
      }
      return false;
    }
    auto del = deleted(cur_.recno);
    if (!del.ok()) return del.status();
    if (!*del) {
      recno_ = cur_.recno;
      eof_ = false;
      return true;
    }
    // Another live row may share the key: if rows 3 and 7 both match and 3 is deleted, the seek
    // ends on 7.
    found = index_->file().next(tag_, cur_);
  }
}

Result<std::vector<uint32_t>> uniqueKeyOrder(Table& table, std::string_view expression) {
  auto e = KeyExpr::compile(expression, table.layout());
  if (!e.ok()) return e.status();
  KV_RETURN_IF_ERROR(table.refresh());
  CdxEntries entries;
  entries.keyLength = e->length();
  // One buffer of exactly the key length serves all rows; evaluate writes into it, so it must be
  // sized beforehand.
  std::string key(e->length(), '\0');
  for (uint32_t r = 1; r <= table.recordCount(); ++r) {
    auto rec = table.recordView(r);
    if (!rec.ok()) return rec.status();
    if (table.isDeleted(*rec)) continue;
    e->evaluate(*rec, key.data());
    entries.add(key, r);
  }
  entries.sort(true);
  // recnos is a member of a local, which a plain return would copy; the move hands the vector
  // over.
  return std::move(entries.recnos);
}

}  // namespace kv
