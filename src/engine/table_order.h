// Ordered access over an open Table: the current order is one tag of the
// table's structural index or the physical order; go top, go bottom, skip,
// go to a record, and seek (exact, by leading part, or to the nearest key).
// Rows marked deleted are skipped everywhere.
//
// Positions follow the table engine's rules: after moving past the last row
// eof() is true and recno() is recordCount() + 1; after moving before the
// first row bof() is true and the position is the first row.  A seek that
// finds nothing leaves eof() true (kNear: the next key, if any).
//
// A TableOrder borrows the Table, which must outlive it, and is used by one
// thread at a time.  Each operation reads the index as it is in the file
// (see cdx.h), except that a skip to a neighbour in the same exterior node
// uses that node as read at the previous operation: another process's change
// of the index shows from the next node, or at the next go top, go bottom,
// go or seek.  Delete marks are always read as they are now.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cdx.h"
#include "engine/status.h"
#include "engine/table.h"
#include "engine/value.h"

namespace kv {

// The check of a walk over a whole tag, from its first entry forward to its
// end: every row of the table has one entry in every tag (rows marked
// deleted too), so the entries passed must equal the table's rows, unless
// the table or the index changed meanwhile (a unique or filtered tag is not
// checked).  A mismatch marks the table's
// index damaged (Table::setIndexDamaged) and gives the "rebuild the index"
// error.  Any other move than a step forward ends the check (stop()).
class IndexWalkCheck {
 public:
  // A unique tag keeps one row of each key and a filtered tag some rows
  // only: their walks are not checked.
  void start(Table& table, const CdxFile::Tag& tag) {
    on_ = !(tag.options & cdx_options::kUnique) && tag.forExpression.empty();
    entries_ = 0;
    rows_ = table.recordCount();
  }
  void stop() { on_ = false; }
  // Call for every entry the walk passes, with the tag cursor on it.
  void entry(const CdxFile::Cursor& c) {
    if (!on_) return;
    if (entries_ == 0) version_ = c.version;
    else if (c.version != version_) on_ = false;  // the index changed meanwhile
    ++entries_;
  }
  // Call when the walk passed the last entry.
  Status end(Table& table, CdxIndex& index);

 private:
  bool on_ = false;
  uint32_t entries_ = 0;
  uint32_t rows_ = 0;
  uint32_t version_ = 0;
};

class TableOrder {
 public:
  enum class SeekMode {
    kLeading,  // the first key that begins with the value (text keys)
    kExact,    // the whole key equals the value (text: trailing blanks aside)
    kNear,     // as kLeading, but a miss stays on the next key (false is returned)
  };

  explicit TableOrder(Table& table);

  // "" is the physical order.  kNotFound when the table has no such tag.
  // The position is kept.
  Status setOrder(std::string_view tag);
  const std::string& order() const { return tagName_; }

  Status goTop();
  Status goBottom();
  Status skip(int64_t n = 1);
  // Positions on `recno` (1..recordCount), also when it is marked deleted.
  Status go(uint32_t recno);
  // Seeks in the current order (kInvalid in the physical order).  The value
  // is text for character keys, a number (decimal or integer) for numeric
  // keys, a date or datetime for those keys.
  Result<bool> seek(const Value& v, SeekMode mode = SeekMode::kLeading);
  // Seeks raw key bytes (a leading part of the encoded key).
  Result<bool> seekKey(std::string_view key, SeekMode mode = SeekMode::kLeading);

  uint32_t recno() const { return recno_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  // The key of the current row in the current order ("" in physical order or at eof).
  std::string currentKey() const { return cur_.valid && !eof_ ? cur_.key : std::string(); }

 private:
  Result<bool> deleted(uint32_t recno);
  Status atEnd();
  Result<bool> step(bool forward);
  Status settle(Result<bool> found, bool forward, bool& none);
  Status settleForward(Result<bool> found);
  Status settleBackward(Result<bool> found, bool& none);
  Status skipIndexed(int64_t n);
  Status skipPhysical(int64_t n);

  Table& table_;
  CdxIndex* index_ = nullptr;
  IndexWalkCheck walk_;
  int tag_ = -1;
  std::string tagName_;
  CdxFile::Cursor cur_;
  uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
};

// A seek of `probe` (padded with zero bytes to the key length) in `tag` of
// the table's index, whose landing is checked against the rows
// (CdxIndex::checkSeek: the row read, its key compared).  A disagreement is
// looked at again where the rows and the index are at rest
// (Table::steady): a change of another workstation may lie between an
// entry and its row.  If it stands, the index is marked damaged and the
// damaged-index message returned.  The caller holds no read scope of the
// index.
Result<bool> checkedSeek(Table& table, CdxIndex& index, int tag, std::string_view probe, size_t leading,
                         CdxFile::Cursor& c);

// The temporary unique index of a one-time reorganisation: the rows of
// `table` in the order of `expression`, one per key, each the first row in
// physical order among the rows not marked deleted.  Held in memory.
Result<std::vector<uint32_t>> uniqueKeyOrder(Table& table, std::string_view expression);

}  // namespace kv
