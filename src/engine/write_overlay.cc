/*
 * Keeps a file's pending writes as an offset-ordered map of byte runs and lays them over the
 * underlying file whenever it is read. write() and truncate() maintain the runs together with
 * held_, the sum of their lengths, and with the marks size_, cut_ and spilledEnd_, from which
 * read() decides what still comes from the file. spillAppends() moves runs out to the caller to
 * free memory, and all of this state is accessed under mu_.
 */
#include "engine/write_overlay.h"

#include <algorithm>
#include <cstring>

namespace kv {

// With "abcd" held at 0, writing "XY12" at 2 keeps "ab" as the head, appends the new bytes and
// leaves one run "abXY12" at 0, so held_ goes from 4 to 6. An empty write returns early and does
// not extend the file, whatever its offset.
void WriteOverlay::write(uint64_t offset, std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard<std::mutex> g(mu_);
  uint64_t start = offset;
  uint64_t end = offset + bytes.size();
  // The extents that overlap or adjoin the new one merge with it.
  auto it = extents_.upper_bound(start);
  if (it != extents_.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second.size() >= start) it = prev;
  }
  std::string merged;
  uint64_t mergedStart = start;
  if (it != extents_.end() && it->first < start) {
    mergedStart = it->first;
    merged = it->second.substr(0, static_cast<size_t>(start - it->first));
  }
  merged.append(bytes.data(), bytes.size());
  while (it != extents_.end() && it->first <= end) {
    const uint64_t itEnd = it->first + it->second.size();
    if (itEnd > end) merged.append(it->second, static_cast<size_t>(end - it->first), std::string::npos);
    held_ -= it->second.size();
    it = extents_.erase(it);
  }
  held_ += merged.size();
  extents_.emplace(mergedStart, std::move(merged));
  size_ = std::max(size_, end);
}

void WriteOverlay::truncate(uint64_t newSize) {
  std::lock_guard<std::mutex> g(mu_);
  if (newSize < size_) {
    auto it = extents_.lower_bound(newSize);
    if (it != extents_.begin()) {
      auto prev = std::prev(it);
      if (prev->first + prev->second.size() > newSize) {
        held_ -= prev->second.size() - static_cast<size_t>(newSize - prev->first);
        prev->second.resize(static_cast<size_t>(newSize - prev->first));
      }
    }
    while (it != extents_.end()) {
      held_ -= it->second.size();
      it = extents_.erase(it);
    }
    // The cut only shrinks: with a base of 100, cutting to 40 and growing to 80 leaves it at 40,
    // so bytes 40 to 79 read as zeros instead of the old data.
    cut_ = std::min(cut_, newSize);
    spilledEnd_ = std::min(spilledEnd_, newSize);
  }
  size_ = newSize;
}

// base runs while mu_ is held, so it must not call back into this overlay.
size_t WriteOverlay::read(uint64_t offset, char* buf, size_t len, const BaseReader& base) const {
  std::lock_guard<std::mutex> g(mu_);
  if (offset >= size_) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(len, size_ - offset));
  // What the file itself holds for the region: the base up to its cut, the
  // spilled appends beyond the base; anything else reads as zeros.
  const uint64_t fileEnd = std::max(cut_, spilledEnd_);
  size_t fromFile = 0;
  if (offset < fileEnd) fromFile = base(offset, buf, static_cast<size_t>(std::min<uint64_t>(n, fileEnd - offset)));
  if (fromFile < n) std::memset(buf + fromFile, 0, n - fromFile);
  const uint64_t end = offset + n;
  auto it = extents_.upper_bound(offset);
  // The run that starts at or before offset may reach into the region; if it ends earlier, a >= b
  // and it is skipped.
  if (it != extents_.begin()) --it;
  for (; it != extents_.end() && it->first < end; ++it) {
    const uint64_t a = std::max(offset, it->first);
    const uint64_t b = std::min(end, it->first + it->second.size());
    if (a < b) std::memcpy(buf + (a - offset), it->second.data() + (a - it->first), static_cast<size_t>(b - a));
  }
  return n;
}

uint64_t WriteOverlay::baseSize() const {
  std::lock_guard<std::mutex> g(mu_);
  return baseSize_;
}

uint64_t WriteOverlay::size() const {
  std::lock_guard<std::mutex> g(mu_);
  return size_;
}

uint64_t WriteOverlay::cut() const {
  std::lock_guard<std::mutex> g(mu_);
  return cut_;
}

uint64_t WriteOverlay::heldBytes() const {
  std::lock_guard<std::mutex> g(mu_);
  return held_;
}

std::map<uint64_t, std::string> WriteOverlay::extents() const {
  std::lock_guard<std::mutex> g(mu_);
  return extents_;
}

std::map<uint64_t, std::string> WriteOverlay::spillAppends() {
  std::lock_guard<std::mutex> g(mu_);
  std::map<uint64_t, std::string> out;
  if (cut_ < baseSize_) return out;
  // A run that starts below baseSize_ and reaches past it stays in memory whole.
  for (auto it = extents_.lower_bound(baseSize_); it != extents_.end();) {
    spilledEnd_ = std::max(spilledEnd_, it->first + it->second.size());
    held_ -= it->second.size();
    // The iterator steps on before extract() takes its node out of the map.
    out.insert(extents_.extract(it++));
  }
  return out;
}

uint64_t WriteOverlay::spilledEnd() const {
  std::lock_guard<std::mutex> g(mu_);
  return std::max(spilledEnd_, baseSize_);
}

}  // namespace kv
