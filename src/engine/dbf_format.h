// Encoding and decoding of the DBF table-file header (the published layout):
//
//   0      type byte (0x30 for the tables this engine creates)
//   1..3   date of the last update: year - 1900, month, day
//   4..7   record count, uint32 little-endian
//   8..9   header length = offset of record 1, uint16 LE
//   10..11 record length including the delete mark, uint16 LE
//   28     flags: 0x01 structural index, 0x02 memo file, 0x04 database container
//   29     code-page mark (0x78 = code page 950)
//   32..   one 32-byte descriptor per field: name (11 bytes, NUL padded),
//          type, offset in the record (uint32 LE), length, decimals, flags
//   then   0x0D; for types 0x30-0x32 the 263-byte backlink to the database
//          container follows (NUL bytes for a free table)
// Records follow the header; the byte after the last record is 0x1A.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/record_layout.h"
#include "engine/status.h"

namespace kv::dbf {

inline constexpr size_t kPrefixSize = 32;
inline constexpr size_t kDescriptorSize = 32;
inline constexpr size_t kBacklinkSize = 263;
inline constexpr uint8_t kTypeVisual = 0x30;
inline constexpr uint8_t kFlagIndex = 0x01;
inline constexpr uint8_t kFlagMemo = 0x02;
inline constexpr uint8_t kCodePage950 = 0x78;
inline constexpr char kEndOfFile = 0x1A;
inline constexpr char kHeaderEnd = 0x0D;

struct Header {
  uint8_t type = kTypeVisual;
  int year = 0, month = 0, day = 0;  // last update
  uint32_t count = 0;
  uint32_t headerLength = 0;
  uint32_t recordLength = 0;
  uint8_t flags = 0;
  uint8_t codePage = kCodePage950;
  RecordLayout layout;
  std::string backlink;  // without the NUL padding
};

// The type bytes this engine opens: 0x02 0x03 0x30 0x31 0x32 0x43 0x63 0x83
// 0x8B 0xCB 0xF5 0xFB.
bool knownType(uint8_t type);
// Types whose header carries the 263-byte backlink.
bool hasBacklink(uint8_t type);
// Types whose memo fields live in an FPT file (others use dBASE .DBT files).
bool usesFpt(uint8_t type);
// Field types stored as binary numbers, blanked with zero bytes.
bool binaryField(char type, uint8_t length);

uint16_t le16(const char* p);
uint32_t le32(const char* p);
void putLe16(char* p, uint16_t v);
void putLe32(char* p, uint32_t v);

// Decodes the first 32 bytes (type, date, count, lengths, flags, code page).
// kCorrupt for a record length of 0 or a header length too small to hold the
// prefix and terminator; kUnsupported for an unknown type byte.
Result<Header> decodePrefix(std::string_view first32, const std::string& path);
// Decodes the field descriptors and backlink from the whole header
// (`headerLength` bytes) into `h`.  kCorrupt when a descriptor runs past the
// header or the fields run past the record length.
Status decodeFields(std::string_view header, Header& h, const std::string& path);

// The whole header of a new table (header length and record length computed).
std::string encode(Header& h);
// Bytes 1..7: date and record count.
std::string encodeDateAndCount(int year, int month, int day, uint32_t count);

}  // namespace kv::dbf
