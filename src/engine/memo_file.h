// The memo file <NAME>.FPT of a table, in the published FPT layout:
//
//   header (512 bytes): next free block (uint32 big-endian), 2 reserved
//                       bytes, block size (uint16 BE), zeros
//   a memo:             at block b (byte b * blockSize): type (uint32 BE,
//                       1 = text), length (uint32 BE), the bytes, then zeros
//                       up to the end of its last block
//
// A table's record stores the block number of each memo (0: empty memo).
// New files use blocks of 64 bytes; existing files keep the block size of
// their header.  The caller serialises writers: a shared table calls write()
// under its table write lock, which re-reads the next-free pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/os_file.h"
#include "engine/status.h"

namespace kv {

class MemoFile {
 public:
  static constexpr uint32_t kHeaderSize = 512;
  static constexpr uint32_t kDefaultBlockSize = 64;
  // Memo types of a block's first word: 0 picture, 1 text, 2 object.
  static constexpr uint32_t kObjectMemo = 2;

  // kNotFound when missing; kCorrupt when shorter than its header.
  static Result<std::unique_ptr<MemoFile>> open(const std::string& path, File::Access access);
  // Creates (or truncates) an empty memo file.
  static Result<std::unique_ptr<MemoFile>> create(const std::string& path,
                                                  uint32_t blockSize = kDefaultBlockSize);

  uint32_t blockSize() const { return blockSize_; }
  File& file() { return *file_; }

  // With `cached`, the next-free pointer is kept in memory and written by
  // flush() only (a table opened exclusively).
  void setCachedHeader(bool cached) { cached_ = cached; }

  // The text of the memo at `block`; "" for block 0.  kCorrupt when the block
  // lies inside the header or past the end of the file, its type word is not
  // a memo's, its length runs past the end (checked before allocating) or,
  // for a text memo, over the header of another text memo at the start of
  // one of the blocks it claims (a text holds no zero bytes).
  Result<std::string> read(uint32_t block);
  // The length the memo at `block` claims in its block header (its text is
  // not read); 0 for block 0.  kCorrupt where read() would find no memo's
  // header.  For checks of the memo file's layout.
  Result<uint32_t> claimedLength(uint32_t block);
  // Writes `text` and returns its block: `oldBlock` again when the text fits
  // into the blocks that memo occupies, else new blocks at the end; 0 for "".
  // The file grows by the blocks written only: kCorrupt when the header's
  // next-free block lies past the end of the file.
  Result<uint32_t> write(uint32_t oldBlock, std::string_view text);
  // Writes the text at a given block without checks (pack); returns the block
  // after it.
  Result<uint32_t> writeAt(uint32_t block, std::string_view text);
  // The first block after the header.
  uint32_t firstBlock() const { return (kHeaderSize + blockSize_ - 1) / blockSize_; }
  // Sets the next-free pointer and truncates the file there.
  Status truncateTo(uint32_t nextFree);
  // Blocks a memo of `len` bytes occupies.
  uint32_t blocksFor(size_t len) const {
    return static_cast<uint32_t>((len + 8 + blockSize_ - 1) / blockSize_);
  }
  Status flush();

 private:
  MemoFile(std::unique_ptr<File> f, uint32_t blockSize) : file_(std::move(f)), blockSize_(blockSize) {}
  Result<uint32_t> nextFree();
  Status writeNextFree(uint32_t next);

  std::unique_ptr<File> file_;
  uint32_t blockSize_;
  bool cached_ = false;
  bool dirty_ = false;
  uint32_t next_ = 0;  // valid while cached_ and loaded_
  bool loaded_ = false;
};

}  // namespace kv
