#include "admin/table_repair.h"

#include <memory>

#include "engine/dbf_format.h"
#include "engine/memo_file.h"
#include "engine/os_file.h"

namespace kv::admin {
namespace {

// The file opened for reading and writing, or the negative code of the fault.
int openForRepair(const std::string& path, std::unique_ptr<kv::File>& out) {
  auto f = kv::File::open(path, kv::File::Access::kReadWrite);
  if (f.ok()) {
    out = std::move(f.value());
    return 0;
  }
  switch (f.status().code()) {
    case kv::Code::kNotFound: return -kFileNotFound;
    case kv::Code::kIoError: return -kAccessDenied;
    default: return -kOpenError;
  }
}

}  // namespace

uint32_t Word2Dec(std::string_view bytes) {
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
  for (int i = count - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>(n & 0xff);
    n >>= 8;
  }
  return out;
}

int UFIXDBF(const std::string& dbfPath) {
  std::unique_ptr<kv::File> f;
  if (int rc = openForRepair(dbfPath, f); rc != 0) return rc;
  auto size = f->size();
  if (!size.ok()) return -kOpenError;
  if (size.value() <= 64) return kFixTooShort;
  char head[32];
  if (!f->readExact(0, head, sizeof head).ok()) return -kOpenError;
  const auto type = static_cast<uint8_t>(head[0]);
  const uint32_t count = Word2Dec(std::string_view(head + 4, 2)) + 65536u * Word2Dec(std::string_view(head + 6, 2));
  const uint32_t headerLength = Word2Dec(std::string_view(head + 8, 2));
  const uint32_t recordLength = Word2Dec(std::string_view(head + 10, 2));
  if (!kv::dbf::knownType(type)) return kFixBadType;
  if (size.value() < headerLength || headerLength <= 64) return kFixBadHeaderLength;
  if (recordLength == 0) return kFixZeroRecordLength;
  const uint64_t whole = (size.value() - headerLength) / recordLength;
  if (whole > 0xffffffffu) return kFixBadHeaderLength;
  const auto records = static_cast<uint32_t>(whole);
  if (records == count) return 0;
  const std::string bytes = Dec2Word(records & 0xffff) + Dec2Word(records >> 16);
  if (!f->write(4, bytes).ok() || !f->sync().ok()) return -kAccessDenied;
  return type;
}

int UFIXFPT(const std::string& fptPath) {
  std::unique_ptr<kv::File> f;
  if (int rc = openForRepair(fptPath, f); rc != 0) return rc;
  auto size = f->size();
  if (!size.ok()) return -kOpenError;
  if (size.value() < kv::MemoFile::kHeaderSize) return kFixMemoTooShort;
  char head[8];
  if (!f->readExact(0, head, sizeof head).ok()) return -kOpenError;
  uint64_t blockSize = UnMSBLSB(std::string_view(head + 6, 2));
  if (blockSize == 0) blockSize = 1;
  // Rounded up: a partly written last block still belongs to its memo.
  const uint64_t next = (size.value() + blockSize - 1) / blockSize;
  std::string bytes = ToMSBLSB(next, 4) + std::string(2, '\0') + std::string(head + 6, 2);
  if (!f->write(0, bytes).ok() || !f->sync().ok()) return -kAccessDenied;
  return 0;
}

}  // namespace kv::admin
