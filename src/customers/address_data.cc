/*
 * Fills an empty address table from a CSV list. The whole file is read, checked and converted to
 * Big5 in memory first, and the table is opened after that, so a bad line cannot leave a partial
 * fill behind. A table that already has a live row is closed unchanged.
 */
#include "customers/address_data.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "engine/big5.h"
#include "engine/table.h"

namespace kv::customers {

namespace {

// One CSV line of plain fields (the converter writes no quotes or commas
// inside a field).
std::vector<std::string> split(const std::string& line) {
  // A line with n commas gives n + 1 fields, empty ones included: "a,,b" gives three. Carriage
  // returns are dropped, so files with Windows line ends split the same way.
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

}  // namespace

kv::Status fillAddressTable(const std::string& csvPath, const std::string& addrTable) {
  std::ifstream in(csvPath, std::ios::binary);
  if (!in) return kv::Status(kv::Code::kNotFound, "無法讀取 " + csvPath);
  std::string line;
  // The titles must match exactly and in this order, because the values are later stored by
  // position.
  if (!std::getline(in, line) || split(line) != std::vector<std::string>{"serno", "fatherno", "name", "areano", "type"})
    return kv::Status(kv::Code::kInvalid, csvPath + ":不是地址清單(標題列不符)");
  std::vector<std::vector<std::string>> rows;
  int lineNo = 1;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so the number in a message matches the line in the
    // file.
    ++lineNo;
    if (line.empty() || line == "\r") continue;
    std::vector<std::string> f = split(line);
    if (f.size() != 5) return kv::Status(kv::Code::kInvalid, csvPath + " 第 " + std::to_string(lineNo) + " 行:應有五個欄位");
    for (std::string& v : f) {
      std::string stored = kv::big5::fromUtf8(v);
      // Converting back and comparing finds characters that Big5 cannot hold, which would
      // otherwise be stored altered.
      if (kv::big5::toUtf8(stored) != v)
        return kv::Status(kv::Code::kInvalid, csvPath + " 第 " + std::to_string(lineNo) + " 行:有 Big5 無法表示的文字:" + v);
      v = std::move(stored);
    }
    rows.push_back(std::move(f));
  }
  kv::Result<std::unique_ptr<kv::Table>> t = kv::Table::open(addrTable, kv::Table::Mode::kExclusive);
  if (!t.ok()) return t.status();
  kv::Table& table = **t;
  kv::Result<uint32_t> live = table.nextLive(0);
  if (!live.ok()) return live.status();
  if (*live != 0) return table.close();
  static const char* const kFields[] = {"serno", "fatherno", "name", "areano", "type"};
  for (const auto& r : rows) {
    std::string rec = table.blankRecord();
    // Value i belongs to kFields[i], the same order as the checked title line; the size check
    // above guarantees five values.
    for (int i = 0; i < 5; ++i) KV_RETURN_IF_ERROR(table.set(rec, kFields[i], kv::Value::text(r[static_cast<size_t>(i)])));
    kv::Result<uint32_t> a = table.append(rec);
    if (!a.ok()) return a.status();
  }
  return table.close();
}

}  // namespace kv::customers
