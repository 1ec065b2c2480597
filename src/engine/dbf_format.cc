/*
 * Turns the header bytes of a DBF table into a Header and back. Reading takes two steps:
 * decodePrefix checks the first 32 bytes and yields the lengths, then decodeFields walks the
 * descriptors of the whole header, filling in the layout and backlink of that same Header. Writing
 * goes through encode, which computes offsets and lengths from the field list, stores them in the
 * Header it was given and returns the bytes. Both directions ask hasBacklink whether the 263 bytes
 * after the terminator exist, so they agree on the header's size.
 */
#include "engine/dbf_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/os_file.h"

namespace kv::dbf {

namespace {

// The widths the layout allows a field of `type`: the fixed-width types have
// their one width (memo block numbers are 4 bytes binary or 10 digits), and
// no field is 0 bytes wide.  A reader decodes the fixed-width types by their
// width, so a damaged width must not reach it.
bool widthAllowed(char type, uint8_t length) {
  if (length == 0) return false;
  switch (type) {
    case 'D': case 'T': case 'Y': case 'O': case '@': return length == 8;
    case 'L': return length == 1;
    case 'I': case '+': return length == 4;
    case 'B': return length == 8 || length == 10;  // double, or a dBASE binary memo
    case 'M': case 'G': case 'W': case 'P': return length == 4 || length == 10;
    // Other types, character and numeric ones among them, may have any width from 1 to 255.
    default: return true;
  }
}

}  // namespace

bool knownType(uint8_t t) {
  switch (t) {
    case 0x02: case 0x03: case 0x30: case 0x31: case 0x32: case 0x43:
    case 0x63: case 0x83: case 0x8B: case 0xCB: case 0xF5: case 0xFB:
      return true;
    default:
      return false;
  }
}

bool hasBacklink(uint8_t t) { return t == 0x30 || t == 0x31 || t == 0x32; }

bool usesFpt(uint8_t t) { return hasBacklink(t) || t == 0xF5 || t == 0xFB; }

bool binaryField(char type, uint8_t length) {
  switch (type) {
    case 'I': case 'Y': case 'B': case 'T': case '0': case '+': case '@': case 'Q': case 'V':
      return true;
    case 'M': case 'G': case 'W': case 'P':
      return length == 4;  // block number as uint32; 10-wide ones are digits
    default:
      return false;
  }
}

uint16_t le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

uint32_t le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  // The top byte is widened before the shift because as an int a value of 0x80 or more would move
  // into the sign bit.
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

void putLe16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

void putLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

Result<Header> decodePrefix(std::string_view b, const std::string& path) {
  if (b.size() < kPrefixSize) {
    return Status(Code::kCorrupt, "資料表表頭不足 32 位元組:" + path);
  }
  Header h;
  h.type = static_cast<uint8_t>(b[0]);
  if (!knownType(h.type)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", h.type);
    return Status(Code::kUnsupported, std::string("不明的資料表類型位元組 ") + hex + ":" + path);
  }
  h.year = 1900 + static_cast<uint8_t>(b[1]);
  h.month = static_cast<uint8_t>(b[2]);
  h.day = static_cast<uint8_t>(b[3]);
  h.count = le32(b.data() + 4);
  h.headerLength = le16(b.data() + 8);
  h.recordLength = le16(b.data() + 10);
  h.flags = static_cast<uint8_t>(b[28]);
  h.codePage = static_cast<uint8_t>(b[29]);
  if (h.recordLength == 0) {
    return Status(Code::kCorrupt, "資料表表頭的記錄長度為 0:" + path);
  }
  // 33 bytes is the least possible: the prefix plus the terminator of a table with no descriptors.
  if (h.headerLength < kPrefixSize + 1) {
    return Status(Code::kCorrupt,
                  "資料表表頭長度 " + std::to_string(h.headerLength) + " 太小:" + path);
  }
  return h;
}

Status decodeFields(std::string_view b, Header& h, const std::string& path) {
  h.layout.fields.clear();
  // Byte 0 of a record is the delete mark, so the first field starts at 1. Offsets are summed from
  // the widths here; the offset stored in the descriptor is not read.
  uint32_t offset = 1;
  size_t pos = kPrefixSize;
  for (;;) {
    if (pos >= b.size()) {
      return Status(Code::kCorrupt, "欄位描述超出表頭(" +
                                        std::to_string(h.headerLength) + " 位元組內沒有結束標記):" + path);
    }
    // Tested before the check for a full descriptor, since the terminator may be the last byte of
    // the header.
    if (b[pos] == kHeaderEnd) break;
    if (pos + kDescriptorSize > b.size()) {
      return Status(Code::kCorrupt, "欄位描述超出表頭:" + path);
    }
    const char* d = b.data() + pos;
    FieldInfo f;
    // A name that fills all 11 bytes has no NUL, so the scan is bounded by the width as well.
    size_t nameLen = 0;
    while (nameLen < 11 && d[nameLen] != '\0') ++nameLen;
    f.name.assign(d, nameLen);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    for (char& c : f.name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    f.type = d[11];
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
    f.offset = offset;
    f.length = static_cast<uint8_t>(d[16]);
    f.decimals = static_cast<uint8_t>(d[17]);
    f.flags = static_cast<uint8_t>(d[18]);
    if (!widthAllowed(f.type, f.length)) {
      return damagedFile("資料表檔", path, "欄位 " + f.name + "(" + std::string(1, f.type) + ")的寬度 " +
                                               std::to_string(f.length) + " 不合此類欄位");
    }
    offset += f.length;
    h.layout.fields.push_back(std::move(f));
    pos += kDescriptorSize;
  }
  // After the loop offset is one past the last field: widths 10 and 8 give 19. A longer record is
  // accepted, a shorter one would let a field read into the next record.
  if (offset > h.recordLength) {
    return Status(Code::kCorrupt, "欄位需要 " + std::to_string(offset) +
                                      " 位元組,記錄長度卻為 " +
                                      std::to_string(h.recordLength) + ":" + path);
  }
  // With two fields pos is 96, so a type with a backlink needs at least 96 + 1 + 263 = 360 bytes.
  if (hasBacklink(h.type) && h.headerLength < pos + 1 + kBacklinkSize) {
    return damagedFile("資料表檔", path, "表頭長度 " + std::to_string(h.headerLength) + " 容不下欄位說明與 " +
                                             std::to_string(kBacklinkSize) + " 位元組的資料庫連結(應至少 " +
                                             std::to_string(pos + 1 + kBacklinkSize) + ")");
  }
  h.layout.recordLength = h.recordLength;
  h.backlink.clear();
  if (hasBacklink(h.type) && pos + 1 < b.size()) {
    std::string_view link = b.substr(pos + 1, std::min(kBacklinkSize, b.size() - pos - 1));
    size_t end = link.find('\0');
    // Without a NUL, end is npos and the whole slice is kept.
    h.backlink = std::string(link.substr(0, end));
  }
  return Status::Ok();
}

// Changes h: field offsets, headerLength and recordLength are overwritten, so the caller's copy
// matches the returned bytes.
std::string encode(Header& h) {
  const size_t n = h.layout.fields.size();
  h.headerLength = static_cast<uint32_t>(kPrefixSize + n * kDescriptorSize + 1 +
                                         (hasBacklink(h.type) ? kBacklinkSize : 0));
  uint32_t offset = 1;
  for (FieldInfo& f : h.layout.fields) {
    f.offset = offset;
    offset += f.length;
  }
  h.recordLength = offset;
  h.layout.recordLength = offset;
  // Starting from zero bytes supplies the NUL padding of names and backlink and the reserved bytes
  // that nothing below sets.
  std::string out(h.headerLength, '\0');
  out[0] = static_cast<char>(h.type);
  std::string dc = encodeDateAndCount(h.year, h.month, h.day, h.count);
  std::memcpy(&out[1], dc.data(), dc.size());
  putLe16(&out[8], static_cast<uint16_t>(h.headerLength));
  putLe16(&out[10], static_cast<uint16_t>(h.recordLength));
  out[28] = static_cast<char>(h.flags);
  out[29] = static_cast<char>(h.codePage);
  size_t pos = kPrefixSize;
  for (const FieldInfo& f : h.layout.fields) {
    // At most 10 bytes are copied, so the 11th stays NUL and ends the name.
    std::memcpy(&out[pos], f.name.data(), std::min<size_t>(f.name.size(), 10));
    out[pos + 11] = f.type;
    putLe32(&out[pos + 12], f.offset);
    out[pos + 16] = static_cast<char>(f.length);
    out[pos + 17] = static_cast<char>(f.decimals);
    out[pos + 18] = static_cast<char>(f.flags);
    pos += kDescriptorSize;
  }
  out[pos] = kHeaderEnd;
  if (hasBacklink(h.type)) {
    std::memcpy(&out[pos + 1], h.backlink.data(), std::min(h.backlink.size(), kBacklinkSize));
  }
  return out;
}

std::string encodeDateAndCount(int year, int month, int day, uint32_t count) {
  std::string out(7, '\0');
  // Stored as an offset, 2024 becomes 124 and decodePrefix adds the 1900 back; a year before 1900
  // is stored as 0.
  out[0] = static_cast<char>(year >= 1900 ? year - 1900 : 0);
  out[1] = static_cast<char>(month);
  out[2] = static_cast<char>(day);
  putLe32(&out[3], count);
  return out;
}

}  // namespace kv::dbf
