// The report data source over a cursor: what every report reads its rows
// through (the result table a report form gathered, a view, any table).
//
// At construction the adapter walks the cursor once from its first row and
// notes each row's record number; value() then reads a row by moving the
// cursor to it (the next row by a skip, any other row by its record number)
// and keeps the fields of the last row read, each decoded when first asked
// for, so a report that reads the rows in order costs one pass and decodes
// only the fields it prints.  The cursor is moved: it stands on the last
// row read.
//
// Values as the report engine wants them (reportkit/row_source.h):
//   C and M text   the stored Big5 bytes converted with kv::big5::toUtf8,
//                  kept as stored (a character field keeps its padding)
//   N F Y B        kv::Decimal, the stored value exactly (reportkit/expr.h)
//   I              int
//   L              bool
//   D, T           QDate, QDateTime; an empty date or datetime is an invalid
//                  QDate / QDateTime
//   null           QVariant() (result tables keep nulls from joins)
//
// Lifetime: the cursor must stay open, unchanged and unmoved by others while
// the report runs.  Rows appended in the cursor and not yet sent (they have
// no record number) are read once at construction and held in memory.
// A read error of a row is reported by error() and the row reads as nulls.
#pragma once

#include <QVariant>
#include <cstdint>
#include <vector>

#include "engine/cursor.h"
#include "engine/status.h"
#include "reportkit/row_source.h"

namespace kv::report {

// One engine value as the report engine reads it (see the table above).
QVariant toReportValue(const kv::Value& v);

class CursorRowSource : public RowSource {
 public:
  explicit CursorRowSource(kv::Cursor& cursor);

  int rowCount() const override { return static_cast<int>(rows_.size()); }
  int fieldCount() const override { return static_cast<int>(names_.size()); }
  QString fieldName(int field) const override { return names_.at(field); }
  QVariant value(int row, int field) const override;

  // The first failure of the walk or of a later read; ok when none.
  const kv::Status& error() const { return error_; }

 private:
  struct RowRef {
    uint32_t recno = 0;   // 0: held in `held_`
    int held = -1;        // index into held_
  };
  bool load(int row) const;
  bool standOn(uint32_t recno) const;  // the cursor moved to the record; false (error_ set) when gone
  QVariant readField(int field) const;  // of the row the cursor stands on
  std::vector<QVariant> readCurrent() const;

  kv::Cursor& cursor_;
  QStringList names_;
  std::vector<RowRef> rows_;
  std::vector<std::vector<QVariant>> held_;
  mutable int current_ = -1;  // row whose values are in cache_
  mutable std::vector<QVariant> cache_;
  mutable std::vector<char> decoded_;  // per field of `current_`: in cache_
  mutable kv::Status error_;
};

}  // namespace kv::report
