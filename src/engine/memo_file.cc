/*
 * Keeps length-prefixed texts in a file of equal blocks, where a block number times the block size
 * gives a text's byte position. write() either reuses a memo's old blocks or appends: nextFree()
 * supplies the position, writeAt() lays down header, text and zero padding, and writeNextFree()
 * records the new end. With the cached header that last step changes memory only, so flush() must
 * run before the pointer reaches the file. read() and claimedLength() check a block's header
 * before they use its length.
 */
#include "engine/memo_file.h"

#include <algorithm>
#include <cstring>

namespace kv {

namespace {

// The bytes are read as unsigned because a plain char may be signed and would extend its sign into
// the higher bytes. The first one is widened before the shift, since 0x80 << 24 does not fit an
// int. Bytes 00 00 02 08 give 520.
uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<uint32_t>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

void putBe32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>((v >> 16) & 0xFF);
  p[2] = static_cast<char>((v >> 8) & 0xFF);
  p[3] = static_cast<char>(v & 0xFF);
}

}  // namespace

// A missing file is returned as kCorrupt, so a caller cannot tell it from a damaged one by the
// code alone; other open errors pass through unchanged.
Result<std::unique_ptr<MemoFile>> MemoFile::open(const std::string& path, File::Access access) {
  auto f = File::open(path, access);
  if (!f.ok()) {
    if (f.status().code() == Code::kNotFound) {
      return Status(Code::kCorrupt, "找不到備註檔:" + path);
    }
    return f.status();
  }
  char hdr[8];
  Result<size_t> got = (*f)->read(0, hdr, sizeof hdr);
  if (!got.ok()) return got.status();
  if (*got < sizeof hdr) {
    return Status(Code::kCorrupt, "備註檔比其表頭還短:" + path);
  }
  // Big-endian in bytes 6 and 7: 00 40 gives 64.
  uint32_t bs = (static_cast<uint8_t>(hdr[6]) << 8) | static_cast<uint8_t>(hdr[7]);
  if (bs == 0) bs = 1;  // a block size of 0 means single bytes
  return std::unique_ptr<MemoFile>(new MemoFile(std::move(*f), bs));
}

// blockSize must lie in 1 to 65535: firstBlock() divides by it and the header holds two bytes of
// it. With 64 the first block is (512 + 63) / 64 = 8, just behind the header.
Result<std::unique_ptr<MemoFile>> MemoFile::create(const std::string& path, uint32_t blockSize) {
  auto f = File::create(path, false);
  if (!f.ok()) return f.status();
  std::unique_ptr<MemoFile> m(new MemoFile(std::move(*f), blockSize));
  std::string hdr(kHeaderSize, '\0');
  putBe32(&hdr[0], m->firstBlock());
  hdr[6] = static_cast<char>(blockSize >> 8);
  hdr[7] = static_cast<char>(blockSize & 0xFF);
  KV_RETURN_IF_ERROR(m->file_->write(0, hdr));
  return m;
}

// Without the cached mode the pointer is read from the file on each call, so an append made
// through another File is seen. A value below firstBlock() is raised to it, which keeps a memo
// from landing on the header.
Result<uint32_t> MemoFile::nextFree() {
  if (cached_ && loaded_) return next_;
  char b[4];
  KV_RETURN_IF_ERROR(file_->readExact(0, b, 4));
  uint32_t next = be32(b);
  if (next < firstBlock()) next = firstBlock();
  next_ = next;
  loaded_ = true;
  return next;
}

Status MemoFile::writeNextFree(uint32_t next) {
  next_ = next;
  loaded_ = true;
  if (cached_) {
    dirty_ = true;
    return Status::Ok();
  }
  char b[4];
  putBe32(b, next);
  return file_->write(0, b, 4);
}

// dirty_ is cleared only after the write succeeded, so a failed flush can be repeated.
Status MemoFile::flush() {
  if (!dirty_) return Status::Ok();
  char b[4];
  putBe32(b, next_);
  KV_RETURN_IF_ERROR(file_->write(0, b, 4));
  dirty_ = false;
  return Status::Ok();
}

Result<std::string> MemoFile::read(uint32_t block) {
  if (block == 0) return std::string();
  if (block < firstBlock()) {
    return damagedFile("備註檔", file_->path(), "備註指向區塊 " + std::to_string(block) + ",落在檔頭內(第一個區塊是 " +
                                                  std::to_string(firstBlock()) + ")");
  }
  // Widened before multiplying: block 100,000,000 of 64 bytes starts at 6,400,000,000, beyond 32
  // bits.
  const uint64_t at = static_cast<uint64_t>(block) * blockSize_;
  char first[512];
  // Block sizes from 8 to 512 are fetched whole, so a short memo costs one read; for other sizes
  // only the 8-byte header is fetched here.
  const size_t want = blockSize_ >= 8 && blockSize_ <= sizeof first ? blockSize_ : 8;
  Result<size_t> got = file_->read(at, first, want);
  if (!got.ok()) return got.status();
  if (*got < 8) {
    return Status(Code::kCorrupt, "備註區塊 " + std::to_string(block) +
                                      " 超出備註檔的結尾:" + file_->path());
  }
  const uint32_t type = be32(first);
  if (type > kObjectMemo) {
    return damagedFile("備註檔", file_->path(), "區塊 " + std::to_string(block) + " 的備註類型 " + std::to_string(type) +
                                                  " 不是備註的開頭");
  }
  const uint32_t len = be32(first + 4);
  // The length is checked against the file before anything is allocated
  // for it: a damaged length must not ask for gigabytes.
  Result<uint64_t> size = file_->size();
  if (!size.ok()) return size.status();
  if (at + 8 + len > *size) {
    return Status(Code::kCorrupt, "備註區塊 " + std::to_string(block) +
                                      " 超出備註檔結尾:" + file_->path());
  }
  std::string text(len, '\0');
  // With 64-byte blocks a text of 100 bytes has 56 in the first block; the other 44 come from the
  // second read.
  const size_t inFirst = std::min<size_t>(len, *got - 8);
  std::memcpy(text.data(), first + 8, inFirst);
  if (inFirst < len) {
    Status st = file_->readExact(at + 8 + inFirst, text.data() + inFirst, len - inFirst);
    if (!st.ok()) {
      return Status(Code::kCorrupt, "區塊 " + std::to_string(block) + " 的備註" +
                                        " 超出備註檔的結尾:" + file_->path());
    }
  }
  // A text holds no zero bytes: the type word and length of a text memo at
  // the start of a later block inside this one's length is another memo, and
  // this length runs over it (the bytes would be other rows' text).
  for (size_t i = blockSize_ - 8; type == 1 && blockSize_ >= 8 && i + 8 <= len; i += blockSize_) {
    // i is an offset in the text that falls on a block start: with 64-byte blocks the first is 56,
    // as 8 header bytes precede the text.
    if (be32(text.data() + i) != 1) continue;
    const uint64_t next = at + 8 + i;
    const uint32_t nextLen = be32(text.data() + i + 4);
    if (nextLen == 0 || next + 8 + nextLen > *size) continue;
    return damagedFile("備註檔", file_->path(), "區塊 " + std::to_string(block) + " 的備註長度 " + std::to_string(len) +
                                                  " 跨過區塊 " + std::to_string(next / blockSize_) + " 起的另一筆備註");
  }
  return text;
}

// Unlike read(), this does not compare the length with the file size, so the result may run past
// the end.
Result<uint32_t> MemoFile::claimedLength(uint32_t block) {
  if (block == 0) return uint32_t{0};
  if (block < firstBlock()) return damagedFile("備註檔", file_->path(), "備註指向區塊 " + std::to_string(block) + ",落在檔頭內");
  char h[8];
  Result<size_t> got = file_->read(static_cast<uint64_t>(block) * blockSize_, h, sizeof h);
  if (!got.ok()) return got.status();
  if (*got < sizeof h) return Status(Code::kCorrupt, "備註區塊 " + std::to_string(block) + " 超出備註檔結尾:" + file_->path());
  if (be32(h) > kObjectMemo)
    return damagedFile("備註檔", file_->path(), "區塊 " + std::to_string(block) + " 不是備註的開頭");
  return be32(h + 4);
}

// The padding is written with the text, which clears old bytes up to the end of the last block. A
// text of 60 bytes needs (60 + 8 + 63) / 64 = 2 blocks, so 128 bytes are written and block + 2 is
// returned.
Result<uint32_t> MemoFile::writeAt(uint32_t block, std::string_view text) {
  const uint32_t blocks = blocksFor(text.size());
  std::string buf(static_cast<size_t>(blocks) * blockSize_, '\0');
  putBe32(&buf[0], 1);
  putBe32(&buf[4], static_cast<uint32_t>(text.size()));
  std::memcpy(&buf[8], text.data(), text.size());
  KV_RETURN_IF_ERROR(file_->write(static_cast<uint64_t>(block) * blockSize_, buf));
  return block + blocks;
}

Result<uint32_t> MemoFile::write(uint32_t oldBlock, std::string_view text) {
  if (text.empty()) return uint32_t{0};
  Result<uint64_t> size = file_->size();
  if (!size.ok()) return size.status();
  // Rounded up, so a partly filled last block counts as used: 520 bytes make 9 blocks of 64.
  const uint64_t endBlock = (*size + blockSize_ - 1) / blockSize_;
  if (oldBlock >= firstBlock() && oldBlock < endBlock) {
    // The old memo's blocks are reused only when its header is sound and
    // its length lies inside the file.
    const uint64_t oldAt = static_cast<uint64_t>(oldBlock) * blockSize_;
    char hdr[8];
    Result<size_t> got = file_->read(oldAt, hdr, 8);
    // Sizes are compared in blocks: a 10-byte memo can be replaced by 56 bytes, while 57 need a
    // second block. A failed read here is no error but leads to an append. After a shorter text is
    // stored, its length sets the room for the next reuse.
    if (got.ok() && *got == 8 && be32(hdr) == 1 && oldAt + 8 + be32(hdr + 4) <= *size &&
        blocksFor(text.size()) <= blocksFor(be32(hdr + 4))) {
      Result<uint32_t> r = writeAt(oldBlock, text);
      if (!r.ok()) return r.status();
      return oldBlock;
    }
  }
  Result<uint32_t> next = nextFree();
  if (!next.ok()) return next.status();
  if (*next > endBlock) {
    return damagedFile("備註檔", file_->path(), "檔頭的下一個空區塊 " + std::to_string(*next) + " 超出檔案結尾(檔案只有 " +
                                                  std::to_string(endBlock) + " 個區塊)");
  }
  // A next-free block inside the file (left so by a writer that stopped
  // before it updated the header, or damaged) is not written over: the
  // memo goes to the end of the file, which grows by what it writes only.
  const uint32_t at = static_cast<uint32_t>(std::max<uint64_t>(*next, endBlock));
  // The block after the memo must fit 32 bits too, as it becomes the next-free pointer.
  if (static_cast<uint64_t>(at) + blocksFor(text.size()) > UINT32_MAX) {
    return damagedFile("備註檔", file_->path(), "備註檔已到區塊編號的上限");
  }
  Result<uint32_t> after = writeAt(at, text);
  if (!after.ok()) return after.status();
  // The pointer follows the text. If the program stops in between, the pointer lies inside the
  // file and the next write() appends at the end instead.
  KV_RETURN_IF_ERROR(writeNextFree(*after));
  return at;
}

Status MemoFile::truncateTo(uint32_t nextFree) {
  if (nextFree < firstBlock()) nextFree = firstBlock();
  const bool wasCached = cached_;
  // Caching is switched off for this one call so that the pointer goes to the file now. It goes
  // before the truncate: a stop in between leaves it inside the file, which write() accepts,
  // whereas the other order could leave it past the end, which write() refuses.
  cached_ = false;
  Status st = writeNextFree(nextFree);
  cached_ = wasCached;
  dirty_ = false;
  KV_RETURN_IF_ERROR(st);
  return file_->truncate(static_cast<uint64_t>(nextFree) * blockSize_);
}

}  // namespace kv
