// The field layout of a table's record as stored in its DBF header.  Shared by
// the table file, its memo file and its structural index: the index computes
// keys from the raw record bytes with this layout and needs nothing else of
// the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FieldInfo {
  std::string name;        // upper case, at most 10 characters as stored
  char type = 'C';         // C N F D T L M I Y B G V Q W ...
  uint32_t offset = 0;     // from the start of the record (byte 0 is the delete mark)
  uint8_t length = 0;      // bytes in the record
  uint8_t decimals = 0;
  uint8_t flags = 0;       // DBF field flags (0x01 system, 0x02 nullable, 0x04 binary)
};

struct RecordLayout {
  std::vector<FieldInfo> fields;
  uint32_t recordLength = 1;  // includes the delete-mark byte

  // Index of the field called `name` (any letter case), or -1.
  int find(std::string_view name) const;
};

}  // namespace kv
