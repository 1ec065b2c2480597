/*
 * Finds fields by name through the virtual accessors and keeps the rows held in memory exactly as
 * wide as the field list.
 */
#include "reportkit/row_source.h"

namespace kv::report {

int RowSource::fieldIndex(const QString& name) const {
  const int n = fieldCount();
  for (int i = 0; i < n; ++i)
    if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void MemoryRowSource::addRow(std::vector<QVariant> values) {
  // Values beyond the last field are dropped.
  values.resize(names_.size());
  rows_.push_back(std::move(values));
}

QVariant MemoryRowSource::value(int row, int field) const {
  return rows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(field));
}

}  // namespace kv::report
