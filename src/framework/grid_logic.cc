#include "framework/grid_logic.h"

#include <algorithm>
#include <vector>

#include "engine/cursor.h"
#include "engine/decimal.h"
#include "engine/value.h"

namespace kv::framework {

namespace {

using Row = std::vector<kv::Value>;

// Writes a row's values into the current (new) row; fields a view does not
// update keep their blank values.
kv::Status writeRow(kv::Cursor& c, const Row& r, bool withMemos) {
  for (size_t i = 0; i < r.size() && i < c.fields().size(); ++i) {
    const kv::CursorField& f = c.fields()[i];
    if (!f.updatable) continue;
    if (f.type == 'M' && !withMemos) continue;
    KV_RETURN_IF_ERROR(c.set(static_cast<int>(i), r[i]));
  }
  return kv::Status::Ok();
}

}  // namespace

int lineNumberField(const kv::Cursor& c) {
  for (const char* name : {"line_no", "no"}) {
    const int i = c.fieldIndex(name);
    if (i >= 0 && c.fields()[static_cast<size_t>(i)].type == 'N') return i;
  }
  return -1;
}

kv::Status renumberLines(kv::Cursor& c) {
  const int line = lineNumberField(c);
  KV_RETURN_IF_ERROR(c.goTop());
  if (line < 0) return kv::Status::Ok();
  int64_t n = 0;
  while (!c.eof()) {
    // A row whose number stays is left untouched.
    const kv::Value number = kv::Value::decimal(kv::Decimal::fromInt(++n));
    auto now = c.get(line);
    if (!now.ok()) return now.status();
    if (!(now.value() == number)) KV_RETURN_IF_ERROR(c.set(line, number));
    KV_RETURN_IF_ERROR(c.skip(1));
  }
  return c.goTop();
}

kv::Result<int64_t> rowPosition(kv::Cursor& c) {
  if (c.eof()) {
    auto n = c.count();
    return n;
  }
  // Counted backwards from the current row, which finds appended rows too.
  int64_t p = 0;
  while (!c.bof()) {
    ++p;
    KV_RETURN_IF_ERROR(c.skip(-1));
  }
  KV_RETURN_IF_ERROR(gotoRowNumber(c, p));
  return p;
}

kv::Status gotoRowNumber(kv::Cursor& c, int64_t n) {
  KV_RETURN_IF_ERROR(c.goTop());
  for (int64_t i = 1; i < n && !c.eof(); ++i) {
    KV_RETURN_IF_ERROR(c.skip(1));
    if (c.eof()) return c.goBottom();
  }
  return kv::Status::Ok();
}

kv::Status insertGridRow(kv::Cursor& c) {
  auto p = rowPosition(c);
  if (!p.ok()) return p.status();
  auto n = c.count();
  if (!n.ok()) return n.status();
  const int64_t at = std::min(p.value(), n.value());
  // The blank row at the end, then the rows after row p moved behind it one
  // by one: the rows keep their records and values, so only what changes
  // (the line numbers) is written back.
  KV_RETURN_IF_ERROR(c.append());
  for (int64_t i = at; i < n.value(); ++i) {
    KV_RETURN_IF_ERROR(gotoRowNumber(c, at + 1));
    KV_RETURN_IF_ERROR(c.moveToEnd());
  }
  KV_RETURN_IF_ERROR(renumberLines(c));
  return gotoRowNumber(c, at + 1);
}

kv::Status deleteGridRow(kv::Cursor& c, bool renumber) {
  if (c.eof() || c.bof()) return kv::Status::Ok();
  auto p = rowPosition(c);
  if (!p.ok()) return p.status();
  KV_RETURN_IF_ERROR(c.deleteRow());
  if (renumber) KV_RETURN_IF_ERROR(renumberLines(c));
  return gotoRowNumber(c, std::max<int64_t>(1, p.value() - 1));
}

kv::Status copyGridRow(kv::Cursor& c) {
  if (c.eof() || c.bof()) return kv::Status::Ok();
  Row r;
  for (size_t i = 0; i < c.fields().size(); ++i) {
    auto v = c.get(static_cast<int>(i));
    if (!v.ok()) return v.status();
    r.push_back(v.value());
  }
  KV_RETURN_IF_ERROR(c.append());
  KV_RETURN_IF_ERROR(writeRow(c, r, false));
  if (lineNumberField(c) < 0) return kv::Status::Ok();
  KV_RETURN_IF_ERROR(renumberLines(c));
  return c.goBottom();
}

bool columnEditable(std::string_view pbrowmark, int n) {
  return n < 1 || static_cast<size_t>(n) > pbrowmark.size() || pbrowmark[static_cast<size_t>(n - 1)] != '0';
}

kv::Result<bool> prepareGridEntry(kv::Cursor& c) {
  auto n = c.count();
  if (!n.ok()) return n.status();
  if (n.value() > 0) return false;
  KV_RETURN_IF_ERROR(c.append());
  return true;
}

}  // namespace kv::framework
