// Header repairs of a table file and of its memo file, below the table
// engine, and the byte helpers they use.
//
// `UFIXDBF` rewrites the record count of a table file's header (bytes 4..7,
// little-endian) to the number of whole records that follow the header;
// `UFIXFPT` rewrites the next-free-block pointer of a memo file's header
// (bytes 0..3, big-endian) to the first block past the end of the file,
// rounded up so that the next memo never overwrites the end of the last one.
// Both write into the files directly: the caller holds the table's exclusive
// use (kv::Table::holdExclusive) while it calls them.  A header they cannot
// judge is left untouched and its fault returned as a negative number.
//
// `checkMemoLayout` is the table check of the repair run: the rows whose
// memos the memo file's layout shows to be damaged, which the table engine
// reads one memo at a time and cannot see.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace kv {
class Table;
}

namespace kv::admin {

// Result codes.  A failed open gives the negative of the file layer's code
// (kFileNotFound for a missing file, kAccessDenied for one that may not be
// opened for reading and writing, kOpenError otherwise).
inline constexpr int kFileNotFound = 2;
inline constexpr int kAccessDenied = 5;
inline constexpr int kOpenError = 31;
inline constexpr int kFixTooShort = -11;          // table file of 64 bytes or less
inline constexpr int kFixBadType = -12;           // type byte outside the accepted list
inline constexpr int kFixBadHeaderLength = -13;   // header length of 64 or less, or past the end
inline constexpr int kFixZeroRecordLength = -14;  // record length 0: no record count can be judged
inline constexpr int kFixMemoTooShort = -15;      // memo file shorter than its 512-byte header

// 0 when the record count was right, the type byte when it was rewritten,
// else a negative code above.
int UFIXDBF(const std::string& dbfPath);
// 0 when the pointer was written, else a negative code above.
int UFIXFPT(const std::string& fptPath);

// A row whose memo the memo file's layout shows to be damaged.
struct MemoFault {
  uint32_t recno = 0;
  std::string field;  // the memo field's name
  std::string what;   // why, for the run's closing message
};
// Every row (rows marked deleted too: their memos stay until a pack) whose
// memo starts at a block where another row's memo also starts, whose stored
// length reaches past the block where another row's memo starts, or whose
// block holds no memo's header; in record order.  Reads each memo's block
// header only.
kv::Result<std::vector<MemoFault>> checkMemoLayout(kv::Table& table);

// The first two bytes as an unsigned little-endian number (a missing byte
// counts as zero).
uint32_t Word2Dec(std::string_view bytes);
// The low 16 bits as two bytes, low byte first.
std::string Dec2Word(uint32_t n);
// All the bytes as one unsigned big-endian number ("" gives 0).
uint64_t UnMSBLSB(std::string_view bytes);
// The lowest `count` bytes of n, most significant first (count below 1: 1).
std::string ToMSBLSB(uint64_t n, int count = 1);

}  // namespace kv::admin
