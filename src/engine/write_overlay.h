// The writes of one file during a commit, held in memory instead of being
// made in place.  While a commit runs, every File of the process open on
// that file (os_file.h) reads through the overlay, so the table, memo and
// index code reads back what it wrote (read-your-writes) while the file on
// disk, and with it every other process, still holds the state before the
// commit.  At the end the commit logs the extents and writes them in place.
//
// Thread-safe: a File of another workspace of the process may read while the
// commit writes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/os_file.h"
#include "engine/status.h"

namespace kv {

class WriteOverlay {
 public:
  // `baseSize`: the file's size when the commit began.
  explicit WriteOverlay(uint64_t baseSize) : baseSize_(baseSize), size_(baseSize), cut_(baseSize) {}

  // Reads `len` bytes of the underlying file at `offset` into `buf`; returns
  // how many it read (fewer at its end).
  using BaseReader = std::function<size_t(uint64_t offset, char* buf, size_t len)>;

  void write(uint64_t offset, std::string_view bytes);
  void truncate(uint64_t newSize);
  // Reads [offset, offset+len) as the file would hold it with the writes
  // made; returns how many bytes lie before the file's end.
  size_t read(uint64_t offset, char* buf, size_t len, const BaseReader& base) const;

  uint64_t baseSize() const;
  uint64_t size() const;
  // The smallest size the file was cut to during the commit (baseSize when
  // it was never cut below it): the bytes of the base from here on are gone.
  uint64_t cut() const;
  // Bytes held in memory.
  uint64_t heldBytes() const;
  // The written extents, by offset, none overlapping or adjoining another.
  std::map<uint64_t, std::string> extents() const;

  // Removes the extents that lie wholly at or beyond the base size and
  // returns them; from then on reads of that region come from the file,
  // where the caller writes them (an append too large to hold).  Nothing is
  // spilled from a file that was cut below its base size.
  std::map<uint64_t, std::string> spillAppends();
  // The end of the region spilled to the file (baseSize when none).
  uint64_t spilledEnd() const;

 private:
  mutable std::mutex mu_;
  uint64_t baseSize_;
  uint64_t size_;
  uint64_t cut_;
  uint64_t spilledEnd_ = 0;
  uint64_t held_ = 0;
  std::map<uint64_t, std::string> extents_;
};

// ---- Overlays of the process's files ---------------------------------------
//
// From beginOverlay() until endOverlay(), every write and truncate of the
// file open as `f` by any File of the process goes to the overlay instead of
// the disk, reads, size() included, see them, and sync() has nothing to do.
// A file that holds an overlay already keeps it (the same one is returned).
// Once the overlay holds more than `spillBytes` (0: no limit), its appends
// (the extents beyond the size at beginOverlay) are written to the file
// itself, beyond its old end, where nothing refers to them yet;
// `beforeSpill` runs once, before the first of them is written.
Result<std::shared_ptr<WriteOverlay>> beginOverlay(File& f, uint64_t spillBytes = uint64_t{8} << 20,
                                                   std::function<Status()> beforeSpill = {});
// Drops the overlay of the file (its writes are discarded unless the caller
// made them with writeInPlace first).
void endOverlay(File& f);
std::shared_ptr<WriteOverlay> overlayOf(File& f);
// True when appends of the file's overlay were written to the file itself.
bool overlaySpilled(File& f);
// Writes and truncates the file itself, past any overlay and past the
// in-place guard (a commit putting its logged writes in place).  They pass
// the fault seam as writes do.
Status writeInPlace(File& f, uint64_t offset, std::string_view bytes);
Status truncateInPlace(File& f, uint64_t newSize);

// Called before every other write and truncate that a File makes in place
// (outside an overlay), with the file's path; a non-ok Status refuses it.
// The redo log sets it: a file whose after-images are logged since the last
// checkpoint is checkpointed before anything else writes it, so that no
// replay ever puts older images over a newer write.
// The File layer also calls it before a file is made anew, renamed or
// removed under such a name (File::create, File::renameTo, removeFile), and
// the durable copies and renames call guardReplace for their targets.
using InPlaceGuard = std::function<Status(const std::string& path)>;
void setInPlaceGuard(InPlaceGuard guard);
Status guardReplace(const std::string& path);

}  // namespace kv
