// The rows a report reads.
//
// A report runs over a RowSource: rows in the order the report prints them,
// named fields, and values as QVariant.  Text is already QString (converted
// from the stored bytes by whoever adapts a table); numbers are kv::Decimal
// (exact; reportkit/expr.h), int, qlonglong or double; dates QDate,
// datetimes QDateTime, logicals bool; a null value is an invalid QVariant
// (QVariant()).  Field names compare without letter case.
//
// The engine reads rows 0 .. rowCount()-1 in order and may read a row again
// (a group footer reads the last row of its group); an adapter must answer
// value() for any row below rowCount() for as long as the report runs.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace kv::report {

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int rowCount() const = 0;
  virtual int fieldCount() const = 0;
  virtual QString fieldName(int field) const = 0;
  // Precondition: 0 <= row < rowCount(), 0 <= field < fieldCount().
  virtual QVariant value(int row, int field) const = 0;

  // Index of the field named `name` (letter case ignored), or -1.
  int fieldIndex(const QString& name) const;
};

// Rows held in memory: the test fixture, and a ready source for callers that
// have gathered their rows already.
class MemoryRowSource : public RowSource {
 public:
  explicit MemoryRowSource(QStringList fieldNames) : names_(std::move(fieldNames)) {}

  // A row with fewer values than fields is padded with nulls.
  void addRow(std::vector<QVariant> values);

  int rowCount() const override { return static_cast<int>(rows_.size()); }
  int fieldCount() const override { return static_cast<int>(names_.size()); }
  QString fieldName(int field) const override { return names_.at(field); }
  QVariant value(int row, int field) const override;

 private:
  QStringList names_;
  std::vector<std::vector<QVariant>> rows_;
};

}  // namespace kv::report
