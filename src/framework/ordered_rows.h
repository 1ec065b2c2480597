// The rows of a browse read in the order of an index tag, a few at a time:
// a browse window shows a slice of the order and asks for the rows before
// or after it as the user moves, so opening it and stepping through it cost
// the same at a million rows as at a thousand.
//
// Rows with equal keys form a group, ordered among themselves by the
// caller's tie rule (a group is read whole, so it should stay small: a day
// of tickets, one number).  Rows marked deleted are never given, nor rows
// the caller's filter refuses.  A row is named by its record number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/table.h"
#include "engine/table_order.h"
#include "engine/value.h"

namespace kv::framework {

class OrderedRows {
 public:
  // Whether row a comes before row b among rows of one key; empty: by
  // record number.
  using TieRule = std::function<bool(uint32_t a, uint32_t b)>;
  // Whether a row is shown; empty: every row.
  using Filter = std::function<kv::Result<bool>(uint32_t row)>;

  // kNotFound when the table has no such tag.
  static kv::Result<std::unique_ptr<OrderedRows>> open(kv::Table& table, std::string_view tag, TieRule tie = {},
                                                       Filter shows = {});

  // Up to n shown rows from the first, or ending with the last (in order).
  kv::Result<std::vector<uint32_t>> first(size_t n);
  kv::Result<std::vector<uint32_t>> last(size_t n);
  // Up to n shown rows following `row`, or ending just before it (in order).
  kv::Result<std::vector<uint32_t>> after(uint32_t row, size_t n);
  kv::Result<std::vector<uint32_t>> before(uint32_t row, size_t n);
  // Up to n shown rows from the first whose key is at or after `value` (a
  // text compares over its length: "T1" reaches "T1..."); none past the end.
  kv::Result<std::vector<uint32_t>> from(const kv::Value& value, size_t n);

 private:
  OrderedRows(kv::Table& table, TieRule tie, Filter shows) : table_(table), order_(table), tie_(std::move(tie)), shows_(std::move(shows)) {}
  // The shown rows of the key `key`, in the tie order; the order is left on
  // the first entry of the next key (eof when none).
  kv::Result<std::vector<uint32_t>> group(const std::string& key);
  // Adds the groups from the order's position forward until n rows.
  kv::Status forward(std::vector<uint32_t>& out, size_t n);
  // The rows of the groups before the group of `key` put in front of
  // `out`, until it holds n rows.
  kv::Status backward(std::string key, std::vector<uint32_t>& out, size_t n);
  kv::Result<std::vector<uint32_t>> around(uint32_t row, size_t n, bool forwardOf);

  kv::Table& table_;
  kv::TableOrder order_;
  TieRule tie_;
  Filter shows_;
};

}  // namespace kv::framework
