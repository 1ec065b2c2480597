#include "reportkit/cursor_source.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "engine/big5.h"
#include "reportkit/expr.h"

namespace kv::report {

namespace {

QDate toQDate(const kv::Date& d) {
  if (d.isEmpty()) return QDate();
  return QDate(d.year(), d.month(), d.day());
}

}  // namespace

QVariant toReportValue(const kv::Value& v) {
  switch (v.kind()) {
    case kv::Value::Kind::kNull:
      return QVariant();
    case kv::Value::Kind::kText:
      return QString::fromStdString(kv::big5::toUtf8(v.asText()));
    case kv::Value::Kind::kDecimal:
      return numberVariant(v.asDecimal());
    case kv::Value::Kind::kInt:
      return static_cast<int>(v.asInt());
    case kv::Value::Kind::kBool:
      return v.asBool();
    case kv::Value::Kind::kDate:
      return toQDate(v.asDate());
    case kv::Value::Kind::kDateTime: {
      const kv::DateTime& t = v.asDateTime();
      if (t.isEmpty()) return QDateTime();
      return QDateTime(toQDate(t.date()), QTime::fromMSecsSinceStartOfDay(t.msecOfDay()));
    }
  }
  return QVariant();
}

CursorRowSource::CursorRowSource(kv::Cursor& cursor) : cursor_(cursor) {
  for (const kv::CursorField& f : cursor_.fields()) names_ << QString::fromStdString(f.name);
  kv::Status st = cursor_.goTop();
  if (!st.ok()) {
    error_ = st;
    return;
  }
  while (!cursor_.eof()) {
    RowRef ref;
    ref.recno = cursor_.recno();
    if (ref.recno == 0) {
      ref.held = static_cast<int>(held_.size());
      held_.push_back(readCurrent());
    }
    rows_.push_back(ref);
    st = cursor_.skip(1);
    if (!st.ok()) {
      error_ = st;
      break;
    }
  }
}

QVariant CursorRowSource::readField(int field) const {
  kv::Result<kv::Value> v = cursor_.get(field);
  if (v.ok()) return toReportValue(v.value());
  if (error_.ok()) error_ = v.status();
  return QVariant();
}

std::vector<QVariant> CursorRowSource::readCurrent() const {
  std::vector<QVariant> out(names_.size());
  for (int i = 0; i < static_cast<int>(out.size()); ++i) out[i] = readField(i);
  return out;
}

bool CursorRowSource::standOn(uint32_t recno) const {
  kv::Result<bool> found = cursor_.gotoRecord(recno);
  if (found.ok() && found.value()) return true;
  if (error_.ok())
    error_ = found.ok() ? kv::Status(kv::Code::kNotFound, "第 " + std::to_string(recno) + " 筆資料已不存在")
                        : found.status();
  return false;
}

bool CursorRowSource::load(int row) const {
  if (row == current_) return true;
  const RowRef& ref = rows_[row];
  if (ref.recno == 0) return false;  // held in memory
  bool there = false;
  // The next row in the cursor's order is usually the one asked for.
  if (current_ >= 0 && row == current_ + 1 && !cursor_.eof()) {
    kv::Status st = cursor_.skip(1);
    there = st.ok() && !cursor_.eof() && cursor_.recno() == ref.recno;
  }
  if (!there && !standOn(ref.recno)) {
    current_ = -1;
    return false;
  }
  // The fields are decoded as the layout asks for them: a list that prints
  // a few fields of a wide row does not decode the others (nor read its memos).
  cache_.assign(names_.size(), QVariant());
  decoded_.assign(names_.size(), 0);
  current_ = row;
  return true;
}

QVariant CursorRowSource::value(int row, int field) const {
  const RowRef& ref = rows_.at(row);
  if (ref.recno == 0) return held_[ref.held].at(field);
  if (!load(row)) return QVariant();
  if (!decoded_.at(field)) {
    // Between two fields of a row the cursor may have been moved (a page
    // laid out later, while the preview is shown): back to the row first.
    if (cursor_.recno() != ref.recno && !standOn(ref.recno)) return QVariant();
    cache_[field] = readField(field);
    decoded_[field] = 1;
  }
  return cache_[field];
}

}  // namespace kv::report
