/*
 * Corrects the record count in a table file's header and the next-free pointer in a memo file's
 * header, both worked out from the file's size, and looks for memos that collide. The two repairs
 * open the file through one helper and end in a shared write-and-sync step that turns a failure
 * into a negative code. The collision check goes through the table engine instead: it gathers
 * where memos start and how many blocks they take, sorts by start block and compares neighbours.
 */
#include "admin/table_repair.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/dbf_format.h"
#include "engine/memo_file.h"
#include "engine/os_file.h"
#include "engine/table.h"

namespace kv::admin {
namespace {

// The file opened for reading and writing with its size, or the negative
// code of the fault (0 when opened).
int openForRepair(const std::string& path, std::unique_ptr<kv::File>& out, uint64_t& size) {
  auto f = kv::File::open(path, kv::File::Access::kReadWrite);
  if (!f.ok()) {
    switch (f.status().code()) {
      case kv::Code::kNotFound: return -kFileNotFound;
      case kv::Code::kIoError: return -kAccessDenied;
      default: return -kOpenError;
    }
  }
  auto n = f.value()->size();
  if (!n.ok()) return -kOpenError;
  size = n.value();
  out = std::move(f.value());
  return 0;
}

// Writes the repaired header bytes at offset 0 or 4 and syncs them.
int writeHeader(kv::File& f, uint64_t offset, const std::string& bytes, int result) {
  return f.write(offset, bytes).ok() && f.sync().ok() ? result : -kAccessDenied;
}

}  // namespace

uint32_t Word2Dec(std::string_view bytes) {
  // Going through unsigned char keeps a byte of 0x80 or more from turning negative; bytes 34 12
  // (hex) give 52 + 256 * 18 = 4660.
  const auto b = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  return b(0) + 256u * b(1);
}

std::string Dec2Word(uint32_t n) {
  return {static_cast<char>(n % 256), static_cast<char>((n / 256) % 256)};
}

uint64_t UnMSBLSB(std::string_view bytes) {
  uint64_t n = 0;
  for (unsigned char c : bytes) n = n * 256 + c;
  return n;
}

std::string ToMSBLSB(uint64_t n, int count) {
  if (count < 1) count = 1;
  std::string out(static_cast<size_t>(count), '\0');
  // Filled from the last byte back: 300 in four bytes gives 00 00 01 2C (hex).
  for (int i = count - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>(n & 0xff);
    n >>= 8;
  }
  return out;
}

int UFIXDBF(const std::string& dbfPath) {
  std::unique_ptr<kv::File> f;
  uint64_t size = 0;
  if (int rc = openForRepair(dbfPath, f, size); rc != 0) return rc;
  if (size <= 64) return kFixTooShort;
  char head[32];
  if (!f->readExact(0, head, sizeof head).ok()) return -kOpenError;
  const auto type = static_cast<uint8_t>(head[0]);
  const uint32_t count = Word2Dec(std::string_view(head + 4, 2)) + 65536u * Word2Dec(std::string_view(head + 6, 2));
  const uint32_t headerLength = Word2Dec(std::string_view(head + 8, 2));
  const uint32_t recordLength = Word2Dec(std::string_view(head + 10, 2));
  if (!kv::dbf::knownType(type)) return kFixBadType;
  // Also keeps the unsigned subtraction below from wrapping.
  if (size < headerLength || headerLength <= 64) return kFixBadHeaderLength;
  if (recordLength == 0) return kFixZeroRecordLength;
  // Whole division leaves out a partial record at the end: size 1000, header 296 and record length
  // 100 give 704 / 100 = 7.
  const uint64_t whole = (size - headerLength) / recordLength;
  if (whole > 0xffffffffu) return kFixBadHeaderLength;
  const auto records = static_cast<uint32_t>(whole);
  if (records == count) return 0;
  // Low half first, as the count was read: 70000 goes out as 70 11 01 00 (hex).
  return writeHeader(*f, 4, Dec2Word(records & 0xffff) + Dec2Word(records >> 16), type);
}

int UFIXFPT(const std::string& fptPath) {
  std::unique_ptr<kv::File> f;
  uint64_t size = 0;
  if (int rc = openForRepair(fptPath, f, size); rc != 0) return rc;
  if (size < kv::MemoFile::kHeaderSize) return kFixMemoTooShort;
  char head[8];
  if (!f->readExact(0, head, sizeof head).ok()) return -kOpenError;
  uint64_t blockSize = UnMSBLSB(std::string_view(head + 6, 2));
  // Avoids a division by zero; the stored block size stays as it was, because the write copies its
  // bytes from head.
  if (blockSize == 0) blockSize = 1;
  // Rounded up: a partly written last block still belongs to its memo.
  const uint64_t next = (size + blockSize - 1) / blockSize;
  return writeHeader(*f, 0, ToMSBLSB(next, 4) + std::string(2, '\0') + std::string(head + 6, 2), 0);
}

kv::Result<std::vector<MemoFault>> checkMemoLayout(kv::Table& table) {
  struct Start {
    uint32_t block, blocks, recno;
    int field;
  };
  std::vector<int> memoFields;
  for (size_t i = 0; i < table.layout().fields.size(); ++i)
    if (table.layout().fields[i].type == 'M') memoFields.push_back(static_cast<int>(i));
  std::vector<Start> starts;
  std::vector<MemoFault> faults;
  auto name = [&](int field) { return table.layout().fields[static_cast<size_t>(field)].name; };
  KV_RETURN_IF_ERROR(table.refresh());
  for (uint32_t r = 1; r <= table.recordCount() && !memoFields.empty(); ++r) {
    auto view = table.recordView(r);
    if (!view.ok()) return view.status();
    const std::string rec(*view);
    for (int f : memoFields) {
      auto ext = table.memoExtent(rec, f);
      if (!ext.ok()) {
        // Corruption is a finding and the scan goes on; another fault ends the check without a
        // result.
        if (ext.status().code() != kv::Code::kCorrupt) return ext.status();
        faults.push_back({r, name(f), ext.status().message()});
      } else if (ext->block != 0) {
        starts.push_back({ext->block, ext->blocks, r, f});
      }
    }
  }
  std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.block < b.block; });
  for (size_t i = 0; i < starts.size();) {
    size_t j = i;
    while (j < starts.size() && starts[j].block == starts[i].block) ++j;
    if (j - i > 1) {
      for (size_t k = i; k < j; ++k) {
        // The first memo of a shared block names the second, the others name the first: with rows
        // 3, 7 and 9, row 3 names 7, while 7 and 9 name 3.
        const Start& other = starts[k == i ? i + 1 : i];
        faults.push_back({starts[k].recno, name(starts[k].field),
                          "備註與第 " + std::to_string(other.recno) + " 筆共用區塊 " + std::to_string(starts[k].block)});
      }
    }
    if (j < starts.size()) {
      for (size_t k = i; k < j; ++k) {
        // Summed in 64 bits so a huge stored length cannot wrap. A memo at block 10 with 3 blocks
        // may be followed by one at 13, but one at 12 is reported.
        if (static_cast<uint64_t>(starts[k].block) + starts[k].blocks > starts[j].block)
          faults.push_back({starts[k].recno, name(starts[k].field),
                            "備註長度跨過第 " + std::to_string(starts[j].recno) + " 筆的備註(區塊 " +
                                std::to_string(starts[j].block) + ")"});
      }
    }
    i = j;
  }
  // Back from block order to record order.
  std::stable_sort(faults.begin(), faults.end(), [](const MemoFault& a, const MemoFault& b) { return a.recno < b.recno; });
  return faults;
}

}  // namespace kv::admin
