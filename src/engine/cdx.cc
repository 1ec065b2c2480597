#include "engine/cdx.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>

#include "engine/big5.h"

namespace kv {

namespace {

constexpr uint32_t kNone = CdxFile::kNone;
constexpr uint32_t kPage = CdxFile::kPage;
constexpr uint32_t kHeaderSize = 1024;
constexpr uint32_t kLeafArea = 488;       // bytes 24..511 of an exterior node
constexpr uint32_t kInteriorArea = 500;   // bytes 12..511 of an interior node
constexpr uint16_t kTagNameLength = 10;
constexpr size_t kMaxCachedNodes = 1u << 16;  // about 50 MB at most per open index
constexpr int64_t kLockWaitMs = 30000;
constexpr int kMaxDepth = 64;
constexpr size_t kMaxRunBytes = 256 * 1024;  // most pages one write of waiting pages carries
constexpr uint32_t kMaxSteps = 1u << 26;
// A byte of the reserved part of the file's header: 1 while a change is being
// written (set before its first page, cleared with the change counter after
// its last).  Found set by a process that holds the lock, it marks a writer
// that died half-way: the tree may hold an entry twice or lack some, and it
// is rebuilt from the table (Table::open, or the next change).
constexpr uint32_t kChangingByte = 16;
constexpr uint32_t kHeadBytes = 20;  // the part of the header read at every scope
// Four bytes of the reserved part: the change counter of the last change of a
// row's delete mark or of the last rebuild (CdxFile::noteMarkChange).
constexpr uint32_t kMarkCounterAt = 20;

uint16_t le16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
uint32_t le32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
uint32_t be32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
void put16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putBe32(char* p, uint32_t v) {
  for (int i = 3; i >= 0; --i) {
    p[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

int bitsFor(uint64_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return std::max(b, 1);
}

Status corrupt(const std::string& path, const std::string& what) {
  return Status(Code::kCorrupt, "索引檔 " + path + " 已損壞:" + what + "(請重建索引)");
}

std::string upperName(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string trimName(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return std::string(s.substr(0, e));
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes

struct CdxFile::Node {
  uint32_t tree = kNone;  // header offset of the tree the page was read for (0: the tag directory)
  char pad = ' ';         // that tree's pad byte
  uint16_t attr = 3;
  uint32_t left = kNone;
  uint32_t right = kNone;
  uint16_t keyLength = 0;
  std::string keys;
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;  // interior nodes only
  // An exterior node's compressed key bytes and highest record number, kept
  // by insert() so that it can tell whether the node still fits without
  // encoding it; -1 when not known (any other change forgets them).
  int64_t storedBytes = -1;
  uint32_t maxRec = 1;

  size_t size() const { return recnos.size(); }
  bool leaf() const { return attr & 2; }
  std::string_view key(size_t i) const { return std::string_view(keys).substr(i * keyLength, keyLength); }
  std::string_view lastKey() const { return key(size() - 1); }
  uint32_t lastRecno() const { return recnos.back(); }

  int compare(size_t i, std::string_view k, uint32_t r) const {
    int c = std::memcmp(keys.data() + i * keyLength, k.data(), keyLength);
    if (c != 0) return c;
    return recnos[i] < r ? -1 : (recnos[i] > r ? 1 : 0);
  }
  // The first entry >= (k, r).
  size_t lowerBound(std::string_view k, uint32_t r) const {
    size_t lo = 0, hi = size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (compare(mid, k, r) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  void insertAt(size_t i, std::string_view k, uint32_t r, uint32_t child) {
    storedBytes = -1;
    keys.insert(i * keyLength, k.data(), keyLength);
    recnos.insert(recnos.begin() + static_cast<ptrdiff_t>(i), r);
    if (!leaf()) children.insert(children.begin() + static_cast<ptrdiff_t>(i), child);
  }
  void eraseAt(size_t i) {
    storedBytes = -1;
    keys.erase(i * keyLength, keyLength);
    recnos.erase(recnos.begin() + static_cast<ptrdiff_t>(i));
    if (!leaf()) children.erase(children.begin() + static_cast<ptrdiff_t>(i));
  }
  void setEntry(size_t i, std::string_view k, uint32_t r) {
    storedBytes = -1;
    std::memcpy(keys.data() + i * keyLength, k.data(), keyLength);
    recnos[i] = r;
  }
  Node slice(size_t b, size_t e) const {
    Node n;
    n.attr = attr;
    n.keyLength = keyLength;
    n.keys = keys.substr(b * keyLength, (e - b) * keyLength);
    n.recnos.assign(recnos.begin() + static_cast<ptrdiff_t>(b), recnos.begin() + static_cast<ptrdiff_t>(e));
    if (!leaf()) n.children.assign(children.begin() + static_cast<ptrdiff_t>(b), children.begin() + static_cast<ptrdiff_t>(e));
    return n;
  }
};

namespace {

using Node = CdxFile::Node;

size_t interiorCapacity(uint16_t keyLength) { return kInteriorArea / (keyLength + 8u); }

size_t trailingPad(std::string_view k, char pad) {
  size_t t = 0;
  while (t < k.size() && k[k.size() - 1 - t] == pad) ++t;
  return t;
}

// How many leading bytes of `k` an exterior node takes from the previous key
// `prev`: at most `limit`, and none of prev's trailing pad.
size_t sharedPrefix(std::string_view prev, std::string_view k, size_t limit, char pad) {
  limit = std::min(limit, prev.size() - trailingPad(prev, pad));
  size_t d = 0;
  while (d < limit && prev[d] == k[d]) ++d;
  return d;
}

// Writes an exterior node; false when its keys do not fit in one page.
bool encodeLeaf(const Node& n, char pad, char* page) {
  const uint16_t kl = n.keyLength;
  const int dl = bitsFor(kl);
  uint32_t maxRec = 1;
  for (uint32_t r : n.recnos) maxRec = std::max(maxRec, r);
  const int needed = bitsFor(maxRec) + 2 * dl;
  const int bytes = std::max(3, (needed + 7) / 8);
  const int recBits = std::min(32, bytes * 8 - 2 * dl);
  size_t used = n.size() * static_cast<size_t>(bytes);
  if (used > kLeafArea) return false;
  std::memset(page, 0, kPage);
  size_t pos = kPage;
  size_t prevTrail = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    std::string_view k = n.key(i);
    size_t trail = trailingPad(k, pad);
    // Leading bytes shared with the previous key, never reaching into that
    // key's trailing pad (readers rebuild a key from the previous one's
    // stored bytes only).
    size_t dup = 0;
    if (i > 0) {
      const char* prev = n.keys.data() + (i - 1) * kl;
      const size_t limit = std::min<size_t>(kl - trail, kl - prevTrail);
      while (dup < limit && prev[dup] == k[dup]) ++dup;
    }
    prevTrail = trail;
    size_t stored = kl - dup - trail;
    used += stored;
    if (used > kLeafArea) return false;
    uint64_t v = n.recnos[i] | (static_cast<uint64_t>(dup) << recBits) |
                 (static_cast<uint64_t>(trail) << (recBits + dl));
    char* info = page + 24 + i * static_cast<size_t>(bytes);
    for (int b = 0; b < bytes; ++b) info[b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    pos -= stored;
    std::memcpy(page + pos, k.data() + dup, stored);
  }
  put16(page, n.attr);
  put16(page + 2, static_cast<uint16_t>(n.size()));
  put32(page + 4, n.left);
  put32(page + 8, n.right);
  put16(page + 12, static_cast<uint16_t>(kLeafArea - used));
  put32(page + 14, recBits >= 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1));
  page[18] = static_cast<char>((1u << dl) - 1);
  page[19] = static_cast<char>((1u << dl) - 1);
  page[20] = static_cast<char>(recBits);
  page[21] = static_cast<char>(dl);
  page[22] = static_cast<char>(dl);
  page[23] = static_cast<char>(bytes);
  return true;
}

// The bytes entry i of an exterior node stores after the info area (what
// encodeLeaf gives it: the key less the prefix shared with entry i - 1 and
// less its trailing pad).
size_t storedAt(const Node& n, size_t i, char pad) {
  const size_t kl = n.keyLength;
  std::string_view k = n.key(i);
  const size_t trail = trailingPad(k, pad);
  size_t dup = 0;
  if (i > 0) dup = sharedPrefix(n.key(i - 1), k, kl - trail, pad);
  return kl - dup - trail;
}

// Fills in the stored bytes and highest record number of an exterior node.
void measureLeaf(Node& n, char pad) {
  int64_t sum = 0;
  uint32_t maxRec = 1;
  for (size_t i = 0; i < n.size(); ++i) {
    sum += static_cast<int64_t>(storedAt(n, i, pad));
    maxRec = std::max(maxRec, n.recnos[i]);
  }
  n.storedBytes = sum;
  n.maxRec = maxRec;
}

// Whether a measured exterior node fits in one page (as encodeLeaf decides).
bool measuredLeafFits(const Node& n) {
  const int dl = bitsFor(n.keyLength);
  const int bytes = std::max(3, (bitsFor(n.maxRec) + 2 * dl + 7) / 8);
  return n.size() * static_cast<size_t>(bytes) + static_cast<size_t>(n.storedBytes) <= kLeafArea;
}

bool encodeInterior(const Node& n, char* page) {
  const size_t step = n.keyLength + 8u;
  if (n.size() > interiorCapacity(n.keyLength)) return false;
  std::memset(page, 0, kPage);
  put16(page, n.attr);
  put16(page + 2, static_cast<uint16_t>(n.size()));
  put32(page + 4, n.left);
  put32(page + 8, n.right);
  for (size_t i = 0; i < n.size(); ++i) {
    char* e = page + 12 + i * step;
    std::memcpy(e, n.key(i).data(), n.keyLength);
    putBe32(e + n.keyLength, n.recnos[i]);
    putBe32(e + n.keyLength + 4, n.children[i]);
  }
  return true;
}

bool encodeNode(const Node& n, char pad, char* page) {
  return n.leaf() ? encodeLeaf(n, pad, page) : encodeInterior(n, page);
}

bool fits(const Node& n, char pad) {
  if (!n.leaf()) return n.size() <= interiorCapacity(n.keyLength);
  char page[kPage];
  return encodeLeaf(n, pad, page);
}

// Empty string when the page decodes, else what is wrong with it.
std::string decodeNode(const char* page, uint16_t kl, char pad, Node& n) {
  n = Node();
  n.keyLength = kl;
  n.attr = le16(page);
  const size_t count = le16(page + 2);
  n.left = le32(page + 4);
  n.right = le32(page + 8);
  if (n.attr > 3) return "節點屬性錯誤";
  n.keys.reserve(count * kl);
  n.recnos.reserve(count);
  if (!n.leaf()) {
    if (count > interiorCapacity(kl)) return "內部節點的鍵值過多";
    const size_t step = kl + 8u;
    n.children.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const char* e = page + 12 + i * step;
      n.keys.append(e, kl);
      n.recnos.push_back(be32(e + kl));
      n.children.push_back(be32(e + kl + 4));
    }
    return {};
  }
  const uint32_t recMask = le32(page + 14);
  const uint32_t dupMask = static_cast<unsigned char>(page[18]);
  const uint32_t trailMask = static_cast<unsigned char>(page[19]);
  const int recBits = static_cast<unsigned char>(page[20]);
  const int dupBits = static_cast<unsigned char>(page[21]);
  const int bytes = static_cast<unsigned char>(page[23]);
  if (count == 0) return {};
  if (bytes < 1 || bytes > 8 || recBits + dupBits + static_cast<unsigned char>(page[22]) > bytes * 8)
    return "葉節點的遮罩錯誤";
  if (count * static_cast<size_t>(bytes) > kLeafArea) return "葉節點的鍵值過多";
  size_t pos = kPage;
  const size_t infoEnd = 24 + count * static_cast<size_t>(bytes);
  std::string prev(kl, pad);
  for (size_t i = 0; i < count; ++i) {
    const char* info = page + 24 + i * static_cast<size_t>(bytes);
    uint64_t v = 0;
    for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(info[b]);
    uint32_t rec = static_cast<uint32_t>(v & recMask);
    size_t dup = (v >> recBits) & dupMask;
    size_t trail = (v >> (recBits + dupBits)) & trailMask;
    if (dup + trail > kl || (i == 0 && dup != 0)) return "鍵值壓縮計數錯誤";
    size_t stored = kl - dup - trail;
    if (pos < infoEnd + stored) return "鍵值與鍵值資訊重疊";
    pos -= stored;
    std::string k = prev.substr(0, dup);
    k.append(page + pos, stored);
    k.append(trail, pad);
    n.keys.append(k);
    n.recnos.push_back(rec);
    prev = std::move(k);
  }
  return {};
}

void putHeader(char* h, uint32_t root, uint16_t kl, uint8_t options, std::string_view expr, uint32_t version) {
  std::memset(h, 0, kHeaderSize);
  put32(h, root);
  put32(h + 4, kNone);
  put32(h + 8, version);
  put16(h + 12, kl);
  h[14] = static_cast<char>(options);
  h[15] = 1;
  put16(h + 502, 0);                                   // ascending
  put16(h + 506, 1);                                   // FOR pool: the terminating zero only
  put16(h + 510, static_cast<uint16_t>(expr.size() + 1));  // key expression pool
  std::memcpy(h + 512, expr.data(), std::min<size_t>(expr.size(), 510));
}

// Lays out a tree holding `e` in pages from `base` on, appended to `out`;
// returns the root's offset.
uint32_t buildTree(const CdxEntries& e, uint16_t kl, char pad, uint32_t base, std::string& out) {
  std::vector<Node> nodes;
  // Exterior nodes, filled as far as they go.
  const int dl = bitsFor(kl);
  size_t start = 0;
  while (start < e.size() || nodes.empty()) {
    Node n;
    n.attr = 2;
    n.keyLength = kl;
    size_t i = start;
    size_t stored = 0;
    uint32_t maxRec = 1;
    for (; i < e.size(); ++i) {
      std::string_view k = e.key(i);
      size_t trail = trailingPad(k, pad);
      size_t dup = i > start ? sharedPrefix(e.key(i - 1), k, kl - trail, pad) : 0;
      uint32_t mr = std::max(maxRec, e.recnos[i]);
      int bytes = std::max(3, (bitsFor(mr) + 2 * dl + 7) / 8);
      size_t used = (i - start + 1) * static_cast<size_t>(bytes) + stored + (kl - dup - trail);
      if (used > kLeafArea) break;
      stored += kl - dup - trail;
      maxRec = mr;
    }
    n.keys = e.keys.substr(start * kl, (i - start) * kl);
    n.recnos.assign(e.recnos.begin() + static_cast<ptrdiff_t>(start), e.recnos.begin() + static_cast<ptrdiff_t>(i));
    nodes.push_back(std::move(n));
    start = i;
    if (e.size() == 0) break;
  }
  struct Item {
    std::string key;
    uint32_t recno;
    uint32_t off;
  };
  std::vector<Item> level;
  size_t levelBegin = 0;
  auto offsetOf = [&](size_t idx) { return base + static_cast<uint32_t>(idx) * kPage; };
  for (;;) {
    size_t levelEnd = nodes.size();
    level.clear();
    for (size_t j = levelBegin; j < levelEnd; ++j) {
      Node& n = nodes[j];
      n.left = j > levelBegin ? offsetOf(j - 1) : kNone;
      n.right = j + 1 < levelEnd ? offsetOf(j + 1) : kNone;
      if (n.size() > 0) level.push_back({std::string(n.lastKey()), n.lastRecno(), offsetOf(j)});
    }
    if (levelEnd - levelBegin == 1) {
      nodes[levelBegin].attr |= 1;
      break;
    }
    const size_t cap = interiorCapacity(kl);
    for (size_t j = 0; j < level.size(); j += cap) {
      Node n;
      n.attr = 0;
      n.keyLength = kl;
      for (size_t q = j; q < std::min(level.size(), j + cap); ++q) {
        n.keys.append(level[q].key);
        n.recnos.push_back(level[q].recno);
        n.children.push_back(level[q].off);
      }
      nodes.push_back(std::move(n));
    }
    levelBegin = levelEnd;
  }
  size_t at = out.size();
  out.resize(at + nodes.size() * kPage);
  for (size_t j = 0; j < nodes.size(); ++j) encodeNode(nodes[j], pad, out.data() + at + j * kPage);
  return offsetOf(nodes.size() - 1);
}

size_t treePages(const CdxEntries& e, uint16_t kl, char pad) {
  std::string scratch;
  buildTree(e, kl, pad, 0, scratch);
  return scratch.size() / kPage;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

namespace {

// A key of up to 16 bytes as two big-endian numbers (zero-filled), so that
// comparing the numbers compares the bytes; with the record number, an entry
// sorts without reaching back into the key array.
struct PackedEntry {
  uint64_t hi, lo;
  uint32_t recno;
  bool operator<(const PackedEntry& o) const {
    if (hi != o.hi) return hi < o.hi;
    if (lo != o.lo) return lo < o.lo;
    return recno < o.recno;
  }
};

PackedEntry pack(const char* k, size_t kl, uint32_t recno) {
  unsigned char b[16] = {0};
  std::memcpy(b, k, kl);
  uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; ++i) hi = hi << 8 | b[i];
  for (int i = 8; i < 16; ++i) lo = lo << 8 | b[i];
  return PackedEntry{hi, lo, recno};
}

void unpack(const PackedEntry& e, size_t kl, char* k) {
  unsigned char b[16];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(e.hi >> (56 - 8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<unsigned char>(e.lo >> (56 - 8 * i));
  std::memcpy(k, b, kl);
}

}  // namespace

void CdxEntries::sort(bool unique) {
  const size_t n = size();
  if (keyLength <= 16) {
    // The short keys of most tags (numbers, dates, codes) sort as packed
    // entries; the same order as the byte comparison below.
    const size_t kl = keyLength;
    std::vector<PackedEntry> packed(n);
    for (size_t i = 0; i < n; ++i) packed[i] = pack(keys.data() + i * kl, kl, recnos[i]);
    std::sort(packed.begin(), packed.end());
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
      if (unique && out > 0 && packed[i].hi == packed[out - 1].hi && packed[i].lo == packed[out - 1].lo) continue;
      packed[out++] = packed[i];
    }
    keys.resize(out * kl);
    recnos.resize(out);
    for (size_t i = 0; i < out; ++i) {
      unpack(packed[i], kl, keys.data() + i * kl);
      recnos[i] = packed[i].recno;
    }
    return;
  }
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  const char* k = keys.data();
  const size_t kl = keyLength;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int c = std::memcmp(k + a * kl, k + b * kl, kl);
    if (c != 0) return c < 0;
    return recnos[a] < recnos[b];
  });
  std::string sortedKeys;
  sortedKeys.reserve(keys.size());
  std::vector<uint32_t> sortedRecnos;
  sortedRecnos.reserve(n);
  for (uint32_t i : order) {
    const char* ki = k + i * kl;
    if (unique && !sortedRecnos.empty() &&
        std::memcmp(sortedKeys.data() + sortedKeys.size() - kl, ki, kl) == 0)
      continue;
    sortedKeys.append(ki, kl);
    sortedRecnos.push_back(recnos[i]);
  }
  keys = std::move(sortedKeys);
  recnos = std::move(sortedRecnos);
}

// ---------------------------------------------------------------------------
// File, scopes, directory

CdxFile::CdxFile(std::unique_ptr<File> f) : file_(std::move(f)) {}
CdxFile::~CdxFile() = default;

Result<std::unique_ptr<CdxFile>> CdxFile::open(const std::string& path) {
  auto f = File::open(path, File::Access::kReadWrite);
  if (!f.ok() && f.status().code() != Code::kNotFound) f = File::open(path, File::Access::kReadOnly);
  if (!f.ok()) return f.status();
  std::unique_ptr<CdxFile> cdx(new CdxFile(std::move(f.value())));
  KV_RETURN_IF_ERROR(cdx->beginRead());
  cdx->endRead();
  return cdx;
}

Result<std::unique_ptr<CdxFile>> CdxFile::create(const std::string& path, const std::vector<TagSpec>& tags) {
  std::set<std::string> names;
  for (const TagSpec& t : tags) {
    std::string n = upperName(t.name);
    if (n.empty() || n.size() > kTagNameLength) return Status(Code::kInvalid, "索引標籤名稱 \"" + t.name + "\" 須為 1 到 10 個字元");
    if (!names.insert(n).second) return Status(Code::kInvalid, "索引標籤 " + n + " 重複");
    if (t.keyLength == 0 || t.keyLength > 240) return Status(Code::kInvalid, "索引標籤 " + n + ":鍵值長度超出範圍");
  }
  auto f = File::create(path, false);
  if (!f.ok()) return f.status();
  std::unique_ptr<CdxFile> cdx(new CdxFile(std::move(f.value())));
  KV_RETURN_IF_ERROR(cdx->file_->lock(kLockByte, 1, LockKind::kExclusive, LockWait::forMs(kLockWaitMs)));
  std::string image;
  Status st = cdx->buildImage(tags, std::vector<CdxEntries>(tags.size()), 1, image);
  if (st.ok()) st = cdx->file_->write(0, image);
  Status un = cdx->file_->unlock(kLockByte, 1);
  KV_RETURN_IF_ERROR(st);
  KV_RETURN_IF_ERROR(un);
  KV_RETURN_IF_ERROR(cdx->beginRead());
  for (const TagSpec& t : tags) {
    int i = cdx->findTag(t.name);
    if (i >= 0) cdx->setPad(i, t.pad);
  }
  cdx->endRead();
  return cdx;
}

int CdxFile::findTag(std::string_view name) const {
  std::string n = upperName(name);
  for (size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].name == n) return static_cast<int>(i);
  return -1;
}

// A read scope starts without the lock when the file's change counter and
// root are what this object last saw: the cached pages are then a consistent
// state of the tree (a writer raises the counter only after its last page),
// and nothing needs reading from the file.  The first page that must be read
// takes the shared lock; if the counter moved meanwhile, the read is started
// again (see reading()).
Status CdxFile::beginRead() {
  if (writeDepth_ > 0 || readDepth_ > 0) {
    ++readDepth_;
    return Status::Ok();
  }
  if (cache_.size() > kMaxCachedNodes) cache_.clear();
  if (loaded_) {
    char h[kHeadBytes];
    KV_RETURN_IF_ERROR(file_->readExact(0, h, sizeof h));
    if (le32(h + 8) == version_ && le32(h) == dirRoot_) {
      readDepth_ = 1;
      lockHeld_ = false;
      return Status::Ok();
    }
  }
  KV_RETURN_IF_ERROR(file_->lock(kLockByte, 1, LockKind::kShared, LockWait::forMs(kLockWaitMs)));
  Status st = refresh();
  if (!st.ok()) {
    (void)file_->unlock(kLockByte, 1);
    return st;
  }
  lockHeld_ = true;
  readDepth_ = 1;
  return Status::Ok();
}

void CdxFile::endRead() {
  if (--readDepth_ == 0 && writeDepth_ == 0 && lockHeld_) {
    (void)file_->unlock(kLockByte, 1);
    lockHeld_ = false;
  }
}

Status CdxFile::lockForMiss() {
  KV_RETURN_IF_ERROR(file_->lock(kLockByte, 1, LockKind::kShared, LockWait::forMs(kLockWaitMs)));
  lockHeld_ = true;
  const uint32_t seen = version_, seenRoot = dirRoot_;
  KV_RETURN_IF_ERROR(refresh());
  if (version_ != seen || dirRoot_ != seenRoot) {
    restart_ = true;
    return Status(Code::kLocked, "讀取時索引被變更");
  }
  if (interrupted_) return interruptedStatus();
  return Status::Ok();
}

std::string CdxFile::interruptedMessage() const {
  const std::string& path = file_->path();
  return "索引檔上次的寫入中途中斷,請重新開啟資料表以重建索引(" + path.substr(path.find_last_of('/') + 1) + ")";
}

Status CdxFile::interruptedStatus() const { return Status(Code::kCorrupt, interruptedMessage()); }

Result<bool> CdxFile::changeInterrupted() {
  char b = 0;
  auto n = file_->read(kChangingByte, &b, 1);
  if (!n.ok()) return n.status();
  interrupted_ = *n == 1 && b != 0;
  return interrupted_;
}

Status CdxFile::markChanging() {
  if (changing_) return Status::Ok();
  const char one = 1;
  KV_RETURN_IF_ERROR(file_->write(kChangingByte, &one, 1));
  changing_ = true;
  return Status::Ok();
}

Status CdxFile::beginWrite() {
  if (writeDepth_ > 0) {
    ++writeDepth_;
    return Status::Ok();
  }
  if (readDepth_ > 0) return Status(Code::kInvalid, "讀取索引時不能寫入");
  if (!file_->writable()) return Status(Code::kIoError, "索引檔 " + file_->path() + " 為唯讀");
  if (cache_.size() > kMaxCachedNodes) cache_.clear();
  KV_RETURN_IF_ERROR(file_->lock(kLockByte, 1, LockKind::kExclusive, LockWait::forMs(kLockWaitMs)));
  Status st = refresh();
  // A change left half-written is not built on; only a rebuild may start.
  if (st.ok() && interrupted_ && !mending_) st = interruptedStatus();
  // The file's size is still the one this object left when nobody changed
  // the file since (the change counter stands); else ask for it.
  if (st.ok() && !(sizeKnown_ && sizeVersion_ == version_)) {
    Result<uint64_t> size = file_->size();
    if (size.ok()) fileSize_ = (*size + kPage - 1) / kPage * kPage;
    else st = size.status();
  }
  if (!st.ok()) {
    (void)file_->unlock(kLockByte, 1);
    return st;
  }
  writeDepth_ = 1;
  lockHeld_ = true;
  dirty_ = false;
  changing_ = false;
  return Status::Ok();
}

void CdxFile::dropCache() {
  if (readDepth_ == 0 && writeDepth_ == 0 && dirtyPages_.empty()) cache_.clear();
}

Status CdxFile::beginBatch() {
  KV_RETURN_IF_ERROR(beginWrite());
  if (writeDepth_ == 1) deferring_ = true;
  return Status::Ok();
}

Status CdxFile::endWrite() {
  if (--writeDepth_ > 0) return Status::Ok();
  Status st = writeDirty();
  deferring_ = false;
  if (!st.ok()) {
    dirty_ = false;
  } else if (abandoned_) {
    cache_.clear(), loaded_ = false;
    interrupted_ = true;
  } else if (dirty_ || changing_ || markChange_) {
    if (markChange_) {
      // A delete mark changed: the mark counter first, so that a reader who
      // sees the raised change counter sees the raised mark counter too.
      dirty_ = true;
      char m[4];
      put32(m, version_ + 1);
      st = file_->write(kMarkCounterAt, m, sizeof m);
    }
    // The change counter and, in the same write, the end of the change.
    char v[kChangingByte + 1 - 8];
    put32(v, dirty_ ? version_ + 1 : version_);
    std::memcpy(v + 4, headMiddle_, sizeof headMiddle_);
    v[kChangingByte - 8] = 0;
    if (st.ok()) st = file_->write(8, v, sizeof v);
    if (st.ok()) {
      if (dirty_) ++version_;
      interrupted_ = false;
    } else {
      cache_.clear(), loaded_ = false;
    }
    dirty_ = false;
  }
  changing_ = false;
  abandoned_ = false;
  markChange_ = false;
  sizeKnown_ = st.ok();
  sizeVersion_ = version_;
  if (readDepth_ == 0) {
    Status un = file_->unlock(kLockByte, 1);
    lockHeld_ = false;
    if (st.ok()) st = un;
  }
  return st;
}

Result<uint32_t> CdxFile::markCounter() {
  char m[4];
  KV_RETURN_IF_ERROR(file_->readExact(kMarkCounterAt, m, sizeof m));
  return le32(m);
}

Status CdxFile::refresh() {
  char h[kHeadBytes];
  KV_RETURN_IF_ERROR(file_->readExact(0, h, sizeof h));
  uint32_t root = le32(h);
  uint32_t version = le32(h + 8);
  std::memcpy(headMiddle_, h + 12, sizeof headMiddle_);
  interrupted_ = h[kChangingByte] != 0;
  if (loaded_ && version == version_ && root == dirRoot_) return Status::Ok();
  cache_.clear();
  version_ = version;
  dirRoot_ = root;
  loaded_ = false;
  KV_RETURN_IF_ERROR(loadDirectory());
  loaded_ = true;
  return Status::Ok();
}

Status CdxFile::loadDirectory() {
  char h[kHeaderSize];
  KV_RETURN_IF_ERROR(file_->readExact(0, h, kHeaderSize));
  uint16_t kl = le16(h + 12);
  if (kl != kTagNameLength) return corrupt(file_->path(), "索引標籤目錄的鍵值長度為 " + std::to_string(kl));
  Tree dir{0, dirRoot_, kTagNameLength, ' '};
  std::vector<Tag> found;
  Cursor c;
  // Walk the directory from its leftmost exterior node.
  uint32_t off = dirRoot_;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return corrupt(file_->path(), "索引標籤目錄層數過多");
    auto n = load(off, dir);
    if (!n.ok()) return n.status();
    if ((*n)->leaf()) break;
    if ((*n)->size() == 0) return corrupt(file_->path(), "索引標籤目錄有空的內部節點");
    off = (*n)->children[0];
  }
  for (uint32_t steps = 0; off != kNone; ++steps) {
    if (steps > 4096) return corrupt(file_->path(), "索引標籤目錄的節點形成迴圈");
    auto n = load(off, dir);
    if (!n.ok()) return n.status();
    for (size_t i = 0; i < (*n)->size(); ++i) {
      Tag t;
      t.name = trimName((*n)->key(i));
      t.header = (*n)->recnos[i];
      found.push_back(std::move(t));
    }
    off = (*n)->right;
  }
  for (Tag& t : found) {
    char th[kHeaderSize];
    if (t.header % kPage != 0) return corrupt(file_->path(), "索引標籤 " + t.name + " 的表頭位置錯誤");
    KV_RETURN_IF_ERROR(file_->readExact(t.header, th, kHeaderSize));
    t.root = le32(th);
    t.keyLength = le16(th + 12);
    t.options = static_cast<uint8_t>(th[14]);
    t.descending = le16(th + 502) != 0;
    if (t.keyLength == 0 || t.keyLength > 240) return corrupt(file_->path(), "索引標籤 " + t.name + " 的鍵值長度錯誤");
    t.expression = std::string(th + 512, strnlen(th + 512, 511));
    size_t after = 512 + t.expression.size() + 1;
    if (after < kHeaderSize) t.forExpression = std::string(th + after, strnlen(th + after, kHeaderSize - after));
    if (!(t.options & cdx_options::kHasFor)) t.forExpression.clear();
  }
  if (!tags_.empty()) {
    // Keep the order (and the pads) this object already uses.
    std::vector<Tag> ordered;
    for (const Tag& old : tags_) {
      auto it = std::find_if(found.begin(), found.end(), [&](const Tag& t) { return t.name == old.name; });
      if (it == found.end()) break;
      it->pad = old.pad;
      ordered.push_back(*it);
    }
    if (ordered.size() != tags_.size() || found.size() != tags_.size())
      return Status(Code::kCorrupt, "索引檔 " + file_->path() + " 的索引標籤已被其他程式變更,請重新開啟資料表");
    found = std::move(ordered);
  }
  tags_ = std::move(found);
  return Status::Ok();
}

CdxFile::Tree CdxFile::tree(int tag) const {
  if (tag < 0) return Tree{0, dirRoot_, kTagNameLength, ' '};
  const Tag& t = tags_[static_cast<size_t>(tag)];
  return Tree{t.header, t.root, t.keyLength, t.pad};
}

std::string CdxFile::treeName(uint32_t header) const {
  if (header == 0) return "標籤目錄";
  for (const Tag& tag : tags_)
    if (tag.header == header) return "標籤 " + tag.name;
  return "第 " + std::to_string(header) + " 頁起的標籤";
}

Result<const CdxFile::Node*> CdxFile::load(uint32_t off, const Tree& t) {
  auto it = cache_.find(off);
  if (it != cache_.end()) {
    // A page belongs to one tree; read for another it would be taken with
    // that tree's key length.
    if (it->second->tree != t.header) {
      return damagedFile("索引檔", file_->path(), "第 " + std::to_string(off) + " 頁同時屬於" + treeName(it->second->tree) +
                                                    "與" + treeName(t.header) + "(請重建索引)");
    }
    return static_cast<const Node*>(it->second.get());
  }
  if (off == kNone || off % kPage != 0) return corrupt(file_->path(), "節點指標 " + std::to_string(off) + " 位置錯誤");
  // A damaged root or child pointer must not have a header read as a node.
  if (off < kHeaderSize) {
    return damagedFile("索引檔", file_->path(), "節點指標 " + std::to_string(off) + " 落在檔頭內(請重建索引)");
  }
  // (The tag list is current once the directory is read; the directory's
  // own pages are read before it.)
  for (size_t i = 0; t.header != 0 && i < tags_.size(); ++i) {
    if (off >= tags_[i].header && off < tags_[i].header + kHeaderSize) {
      return damagedFile("索引檔", file_->path(), "節點指標 " + std::to_string(off) + " 落在標籤 " + tags_[i].name +
                                                    " 的標頭內(請重建索引)");
    }
  }
  if (!lockHeld_ && readDepth_ > 0) KV_RETURN_IF_ERROR(lockForMiss());
  char page[kPage];
  KV_RETURN_IF_ERROR(file_->readExact(off, page, kPage));
  auto n = std::make_unique<Node>();
  std::string why = decodeNode(page, t.keyLength, t.pad, *n);
  if (!why.empty()) return corrupt(file_->path(), why + "(位置 " + std::to_string(off) + ")");
  n->tree = t.header;
  const Node* p = n.get();
  cache_.emplace(off, std::move(n));
  return p;
}

Status CdxFile::store(uint32_t off, const Tree& t, const Node& n) {
  char page[kPage];
  if (!encodeNode(n, t.pad, page)) return Status(Code::kInvalid, "索引節點溢位");
  if (!deferring_) {
    // Outside a batch each page is written as it changes, children before
    // the pages that point to them: an appender killed half way leaves a
    // tree that opens, and the next open adds the entries it lacks.
    dirty_ = true;
    Status st = markChanging();
    if (st.ok()) st = file_->write(off, page, kPage);
    if (!st.ok()) {
      cache_.clear();
      loaded_ = false;
      return st;
    }
  }
  keep(off, t, n);
  return Status::Ok();
}

const CdxFile::Node* CdxFile::keep(uint32_t off, const Tree& t, Node n) {
  // In a batch the page reaches the file when the batch ends (or when too
  // many wait): a node changed by many inserts of one batch is written once.
  dirty_ = true;
  auto it = cache_.find(off);
  if (it != cache_.end()) *it->second = std::move(n);
  else it = cache_.emplace(off, std::make_unique<Node>(std::move(n))).first;
  it->second->tree = t.header;
  it->second->pad = t.pad;
  if (deferring_) dirtyPages_.insert(off);
  return it->second.get();
}

Status CdxFile::writeDirty() {
  if (dirtyPages_.empty()) return Status::Ok();
  // Neighbouring pages (a tree grown at the end of the file) go in one write.
  std::string run;
  uint32_t runStart = 0;
  Status st;
  auto writeRun = [&]() -> Status {
    if (run.empty()) return Status::Ok();
    KV_RETURN_IF_ERROR(markChanging());
    Status w = file_->write(runStart, run);
    run.clear();
    return w;
  };
  for (uint32_t off : dirtyPages_) {
    auto it = cache_.find(off);
    if (it == cache_.end()) {
      st = Status(Code::kInvalid, "索引節點遺失:" + std::to_string(off));
      break;
    }
    if (!run.empty() && (off != runStart + run.size() || run.size() >= kMaxRunBytes)) {
      st = writeRun();
      if (!st.ok()) break;
    }
    if (run.empty()) runStart = off;
    const size_t at = run.size();
    run.resize(at + kPage);
    if (!encodeNode(*it->second, it->second->pad, run.data() + at)) {
      st = Status(Code::kInvalid, "索引節點溢位");
      break;
    }
  }
  if (st.ok()) st = writeRun();
  dirtyPages_.clear();
  if (!st.ok()) {
    cache_.clear();
    loaded_ = false;
  }
  return st;
}

uint32_t CdxFile::allocPage() {
  uint32_t off = static_cast<uint32_t>(fileSize_);
  fileSize_ += kPage;
  return off;
}

Status CdxFile::setRoot(int tag, Tree& t, uint32_t root) {
  char b[4];
  put32(b, root);
  dirty_ = true;
  KV_RETURN_IF_ERROR(markChanging());
  KV_RETURN_IF_ERROR(file_->write(t.header, b, 4));
  t.root = root;
  if (tag < 0) dirRoot_ = root;
  else tags_[static_cast<size_t>(tag)].root = root;
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Changes

Result<const CdxFile::Node*> CdxFile::descend(const Tree& t, std::string_view key, uint32_t recno,
                                              std::vector<std::pair<uint32_t, int>>& path, uint32_t& off) {
  for (;;) {
    auto r = load(off, t);
    if (!r.ok()) return r.status();
    const Node* n = *r;
    if (n->leaf()) return n;
    if (n->size() == 0 || path.size() > kMaxDepth) return corrupt(file_->path(), "內部節點錯誤");
    size_t i = std::min(n->lowerBound(key, recno), n->size() - 1);
    path.emplace_back(off, static_cast<int>(i));
    off = n->children[i];
  }
}

Status CdxFile::trimCache() {
  if (cache_.size() <= kMaxCachedNodes) return Status::Ok();
  // Within a write scope (the lock held): the pages waiting are written, then
  // every page may be read again from the file.
  KV_RETURN_IF_ERROR(writeDirty());
  cache_.clear();
  return Status::Ok();
}

Status CdxFile::insert(int tag, std::string_view key, uint32_t recno) {
  KV_RETURN_IF_ERROR(trimCache());
  Tree t = tree(tag);
  if (key.size() != t.keyLength) return Status(Code::kInvalid, "鍵值長度錯誤");
  std::vector<std::pair<uint32_t, int>> path;
  uint32_t off = t.root;
  auto leaf = descend(t, key, recno, path, off);
  if (!leaf.ok()) return leaf.status();
  const Node* n = *leaf;
  size_t i = n->lowerBound(key, recno);
  if (i < n->size() && n->compare(i, key, recno) == 0) return Status::Ok();
  Node copy = *n;
  bool atEnd = i == copy.size();
  if (copy.leaf()) {
    // The node's measure moves by the new entry and by the entry after it,
    // whose shared prefix now counts from the new one.
    if (copy.storedBytes < 0) measureLeaf(copy, t.pad);
    int64_t stored = copy.storedBytes;
    const uint32_t maxRec = std::max(copy.maxRec, recno);
    if (!atEnd) stored -= static_cast<int64_t>(storedAt(copy, i, t.pad));
    copy.insertAt(i, key, recno, 0);
    stored += static_cast<int64_t>(storedAt(copy, i, t.pad));
    if (i + 1 < copy.size()) stored += static_cast<int64_t>(storedAt(copy, i + 1, t.pad));
    copy.storedBytes = stored;
    copy.maxRec = maxRec;
  } else {
    copy.insertAt(i, key, recno, 0);
  }
  return insertInto(tag, t, path, off, copy, atEnd && copy.right == kNone);
}

Status CdxFile::insertInto(int tag, Tree& t, std::vector<std::pair<uint32_t, int>>& path, uint32_t off, Node& n,
                           bool appendSplit) {
  // A measured exterior node needs no encoding to show that it fits; it is
  // encoded when its page is written.
  char page[kPage];
  if (n.leaf() && n.storedBytes >= 0 ? measuredLeafFits(n) : encodeNode(n, t.pad, page)) {
    if (!deferring_) {
      KV_RETURN_IF_ERROR(store(off, t, n));
      return propagateMax(t, path, n);
    }
    const Node* kept = keep(off, t, std::move(n));
    return propagateMax(t, path, *kept);
  }
  size_t s = appendSplit ? n.size() - 1 : n.size() / 2;
  Node L = n.slice(0, s), R = n.slice(s, n.size());
  while (!fits(L, t.pad) && s > 1) L = n.slice(0, --s), R = n.slice(s, n.size());
  while (!fits(R, t.pad) && s + 1 < n.size()) L = n.slice(0, ++s), R = n.slice(s, n.size());
  L.attr = R.attr = static_cast<uint16_t>(n.attr & ~1);
  uint32_t roff = allocPage();
  L.left = n.left;
  L.right = roff;
  R.left = off;
  R.right = n.right;
  if (n.right != kNone) {
    auto rs = load(n.right, t);
    if (!rs.ok()) return rs.status();
    Node sib = **rs;
    sib.left = roff;
    KV_RETURN_IF_ERROR(store(n.right, t, sib));
  }
  KV_RETURN_IF_ERROR(store(roff, t, R));
  KV_RETURN_IF_ERROR(store(off, t, L));
  if (path.empty()) {
    Node root;
    root.attr = 1;
    root.keyLength = t.keyLength;
    root.insertAt(0, L.lastKey(), L.lastRecno(), off);
    root.insertAt(1, R.lastKey(), R.lastRecno(), roff);
    uint32_t newRoot = allocPage();
    KV_RETURN_IF_ERROR(store(newRoot, t, root));
    return setRoot(tag, t, newRoot);
  }
  auto [poff, pi] = path.back();
  path.pop_back();
  auto pr = load(poff, t);
  if (!pr.ok()) return pr.status();
  Node p = **pr;
  p.setEntry(static_cast<size_t>(pi), L.lastKey(), L.lastRecno());
  p.insertAt(static_cast<size_t>(pi) + 1, R.lastKey(), R.lastRecno(), roff);
  bool last = static_cast<size_t>(pi) + 2 == p.size();
  return insertInto(tag, t, path, poff, p, appendSplit && last && p.right == kNone);
}

Status CdxFile::propagateMax(Tree& t, std::vector<std::pair<uint32_t, int>> path, const Node& child) {
  if (child.size() == 0) return Status::Ok();
  std::string key(child.lastKey());
  uint32_t rec = child.lastRecno();
  while (!path.empty()) {
    auto [poff, pi] = path.back();
    path.pop_back();
    auto pr = load(poff, t);
    if (!pr.ok()) return pr.status();
    const Node* p = *pr;
    if (p->compare(static_cast<size_t>(pi), key, rec) == 0) return Status::Ok();
    Node np = *p;
    np.setEntry(static_cast<size_t>(pi), key, rec);
    KV_RETURN_IF_ERROR(store(poff, t, np));
    if (static_cast<size_t>(pi) + 1 != np.size()) return Status::Ok();
  }
  return Status::Ok();
}

Status CdxFile::remove(int tag, std::string_view key, uint32_t recno) {
  KV_RETURN_IF_ERROR(trimCache());
  Tree t = tree(tag);
  if (key.size() != t.keyLength) return Status(Code::kInvalid, "鍵值長度錯誤");
  std::vector<std::pair<uint32_t, int>> path;
  uint32_t off = t.root;
  auto leaf = descend(t, key, recno, path, off);
  if (!leaf.ok()) return leaf.status();
  const Node* n = *leaf;
  size_t i = n->lowerBound(key, recno);
  if (i == n->size() || n->compare(i, key, recno) != 0)
    return corrupt(file_->path(), "索引標籤 " + (tag < 0 ? std::string("目錄") : tags_[static_cast<size_t>(tag)].name) +
                                      " 缺少第 " + std::to_string(recno) + " 筆的索引");
  Node copy = *n;
  copy.eraseAt(i);
  if (copy.size() == 0 && !path.empty()) return unlinkNode(tag, t, path, off, copy);
  KV_RETURN_IF_ERROR(store(off, t, copy));
  return propagateMax(t, path, copy);
}

Status CdxFile::unlinkNode(int tag, Tree& t, std::vector<std::pair<uint32_t, int>>& path, uint32_t off, const Node& n) {
  (void)tag;
  if (n.left != kNone) {
    auto l = load(n.left, t);
    if (!l.ok()) return l.status();
    Node sib = **l;
    sib.right = n.right;
    KV_RETURN_IF_ERROR(store(n.left, t, sib));
  }
  if (n.right != kNone) {
    auto r = load(n.right, t);
    if (!r.ok()) return r.status();
    Node sib = **r;
    sib.left = n.left;
    KV_RETURN_IF_ERROR(store(n.right, t, sib));
  }
  // The page leaves the tree; it stays in the file, unused, until a reindex.
  Node dead = n;
  dead.left = dead.right = kNone;
  KV_RETURN_IF_ERROR(store(off, t, dead));
  auto [poff, pi] = path.back();
  path.pop_back();
  auto pr = load(poff, t);
  if (!pr.ok()) return pr.status();
  Node p = **pr;
  p.eraseAt(static_cast<size_t>(pi));
  if (p.size() == 0) {
    if (path.empty()) {
      Node empty;
      empty.attr = 3;
      empty.keyLength = t.keyLength;
      return store(poff, t, empty);
    }
    return unlinkNode(tag, t, path, poff, p);
  }
  KV_RETURN_IF_ERROR(store(poff, t, p));
  return propagateMax(t, path, p);
}

// ---------------------------------------------------------------------------
// Reading

// Runs one public read inside a read scope, again (now under the lock) when
// the file changed while it ran without the lock.
template <typename F>
auto CdxFile::reading(F body) -> decltype(body()) {
  for (int attempt = 0;; ++attempt) {
    KV_RETURN_IF_ERROR(beginRead());
    if (interrupted_ && writeDepth_ == 0) {
      endRead();
      return interruptedStatus();
    }
    restart_ = false;
    auto r = body();
    bool again = restart_;
    restart_ = false;
    endRead();
    if (!again) return r;
    if (attempt >= 8) return Status(Code::kLocked, "索引檔 " + file_->path() + " 持續被變更中");
  }
}

Result<bool> CdxFile::settle(const Tree& t, uint32_t off, int idx, bool forward, Cursor& c) {
  auto r = load(off, t);
  if (!r.ok()) return r.status();
  const Node* n = *r;
  if (c.walkingForward != forward) {
    c.visited.clear();
    c.walkingForward = forward;
  }
  c.visited.insert(off);
  for (uint32_t steps = 0;; ++steps) {
    if (steps > kMaxSteps) return corrupt(file_->path(), "同層節點形成迴圈");
    if (!n->leaf()) return corrupt(file_->path(), "葉節點之間有內部節點");
    const uint32_t from = off;
    if (forward && static_cast<size_t>(idx) >= n->size()) {
      if (n->right == kNone) break;
      off = n->right;
      idx = 0;
    } else if (!forward && idx < 0) {
      if (n->left == kNone) break;
      off = n->left;
      idx = -1;
    } else {
      c.valid = true;
      c.leaf = off;
      c.idx = idx;
      c.version = version_;
      c.key.assign(n->key(static_cast<size_t>(idx)));
      c.recno = n->recnos[static_cast<size_t>(idx)];
      return true;
    }
    // Each exterior node is entered once per walk.
    if (!c.visited.insert(off).second) {
      c.valid = false;
      return damagedFile("索引檔", file_->path(), std::string("第 ") + std::to_string(from) + " 頁的" +
                                                    (forward ? "右" : "左") + "鄰節點指標 " + std::to_string(off) +
                                                    " 指回已走過的節點,形成迴圈(請重建索引)");
    }
    r = load(off, t);
    if (!r.ok()) return r.status();
    n = *r;
    if (idx == -1 && !forward) idx = static_cast<int>(n->size()) - 1;
  }
  c.valid = false;
  return false;
}

Result<bool> CdxFile::seekImpl(int tag, std::string_view key, uint32_t recno, Cursor& c) {
  c.visited.clear();
  Tree t = tree(tag);
  std::string k(key.substr(0, t.keyLength));
  k.resize(t.keyLength, '\0');
  uint32_t off = t.root;
  std::vector<std::pair<uint32_t, int>> path;
  auto leaf = descend(t, k, recno, path, off);
  if (!leaf.ok()) return leaf.status();
  return settle(t, off, static_cast<int>((*leaf)->lowerBound(k, recno)), true, c);
}

Result<bool> CdxFile::firstImpl(int tag, Cursor& c) {
  c.visited.clear();
  Tree t = tree(tag);
  uint32_t off = t.root;
  for (int depth = 0;; ++depth) {
    auto r = load(off, t);
    if (!r.ok()) return r.status();
    if ((*r)->leaf()) return settle(t, off, 0, true, c);
    if ((*r)->size() == 0 || depth > kMaxDepth) return corrupt(file_->path(), "內部節點錯誤");
    off = (*r)->children.front();
  }
}

Result<bool> CdxFile::lastImpl(int tag, Cursor& c) {
  c.visited.clear();
  Tree t = tree(tag);
  uint32_t off = t.root;
  for (int depth = 0;; ++depth) {
    auto r = load(off, t);
    if (!r.ok()) return r.status();
    if ((*r)->leaf()) return settle(t, off, static_cast<int>((*r)->size()) - 1, false, c);
    if ((*r)->size() == 0 || depth > kMaxDepth) return corrupt(file_->path(), "內部節點錯誤");
    off = (*r)->children.back();
  }
}

Result<bool> CdxFile::nextImpl(int tag, Cursor& c) {
  if (!c.valid) return false;
  if (c.version == version_) return settle(tree(tag), c.leaf, c.idx + 1, true, c);
  if (c.recno == 0xFFFFFFFFu) {
    std::string k = c.key;
    // The next key up: the last byte raised with carry.
    size_t i = k.size();
    while (i > 0 && static_cast<unsigned char>(k[i - 1]) == 0xFF) k[--i] = '\0';
    if (i == 0) return c.valid = false;
    k[i - 1] = static_cast<char>(k[i - 1] + 1);
    return seek(tag, k, 0, c);
  }
  std::string k = c.key;
  return seek(tag, k, c.recno + 1, c);
}

Result<bool> CdxFile::prevImpl(int tag, Cursor& c) {
  if (!c.valid) return false;
  if (c.version != version_) {
    std::string k = c.key;
    auto found = seek(tag, k, c.recno, c);
    if (!found.ok()) return found;
    if (!*found) return last(tag, c);
  }
  return settle(tree(tag), c.leaf, c.idx - 1, false, c);
}

Result<CdxEntries> CdxFile::dumpImpl(int tag) {
  CdxEntries e;
  e.keyLength = tree(tag).keyLength;
  Cursor c;
  auto r = first(tag, c);
  while (r.ok() && *r) {
    e.add(c.key, c.recno);
    r = next(tag, c);
  }
  if (!r.ok()) return r.status();
  return e;
}

bool CdxFile::stepCached(int tag, Cursor& c, bool forward) {
  (void)tag;
  if (!c.valid || c.version != version_ || !loaded_) return false;
  auto it = cache_.find(c.leaf);
  if (it == cache_.end() || !it->second->leaf()) return false;
  const Node& n = *it->second;
  const int idx = c.idx + (forward ? 1 : -1);
  if (idx < 0 || static_cast<size_t>(idx) >= n.size()) return false;
  c.idx = idx;
  c.key.assign(n.key(static_cast<size_t>(idx)));
  c.recno = n.recnos[static_cast<size_t>(idx)];
  return true;
}

Result<bool> CdxFile::seek(int tag, std::string_view key, uint32_t recno, Cursor& c) {
  return reading([&] { return seekImpl(tag, key, recno, c); });
}

Result<bool> CdxFile::first(int tag, Cursor& c) {
  return reading([&] { return firstImpl(tag, c); });
}

Result<bool> CdxFile::last(int tag, Cursor& c) {
  return reading([&] { return lastImpl(tag, c); });
}

Result<bool> CdxFile::next(int tag, Cursor& c) {
  return reading([&] { return nextImpl(tag, c); });
}

Result<bool> CdxFile::prev(int tag, Cursor& c) {
  return reading([&] { return prevImpl(tag, c); });
}

Result<CdxEntries> CdxFile::dump(int tag) {
  return reading([&] { return dumpImpl(tag); });
}

// ---------------------------------------------------------------------------
// Whole-file rewrite

Status CdxFile::buildImage(const std::vector<TagSpec>& tags, const std::vector<CdxEntries>& entries, uint32_t version,
                           std::string& image) {
  std::vector<std::pair<std::string, size_t>> names;
  for (size_t i = 0; i < tags.size(); ++i) {
    std::string n = upperName(tags[i].name);
    n.resize(kTagNameLength, ' ');
    names.emplace_back(n, i);
  }
  std::sort(names.begin(), names.end());
  CdxEntries dir;
  dir.keyLength = kTagNameLength;
  for (auto& [n, i] : names) dir.add(n, 0xFFFFFE00u);
  const size_t dirPages = treePages(dir, kTagNameLength, ' ');
  uint32_t pos = kHeaderSize + static_cast<uint32_t>(dirPages) * kPage;
  std::string tagPart;
  std::vector<uint32_t> headerAt(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    const TagSpec& s = tags[i];
    headerAt[i] = pos;
    size_t at = tagPart.size();
    tagPart.resize(at + kHeaderSize);
    CdxEntries empty;
    empty.keyLength = s.keyLength;
    const CdxEntries& e = i < entries.size() && entries[i].keyLength == s.keyLength ? entries[i] : empty;
    uint32_t root = buildTree(e, s.keyLength, s.pad, pos + kHeaderSize, tagPart);
    uint8_t options = static_cast<uint8_t>(cdx_options::kCompact | cdx_options::kCompound |
                                           (s.options & (cdx_options::kUnique | cdx_options::kCandidate)));
    putHeader(tagPart.data() + at, root, s.keyLength, options, s.expression, 0);
    pos = kHeaderSize + static_cast<uint32_t>(dirPages) * kPage + static_cast<uint32_t>(tagPart.size());
  }
  dir = CdxEntries();
  dir.keyLength = kTagNameLength;
  for (auto& [n, i] : names) dir.add(n, headerAt[i]);
  image.assign(kHeaderSize, '\0');
  uint32_t dirRoot = buildTree(dir, kTagNameLength, ' ', kHeaderSize, image);
  image.resize(kHeaderSize + dirPages * kPage, '\0');
  putHeader(image.data(), dirRoot, kTagNameLength,
            cdx_options::kCompact | cdx_options::kCompound | cdx_options::kDirectory, "", version);
  put32(image.data() + kMarkCounterAt, version);  // a rebuild: every delete mark read anew
  image += tagPart;
  return Status::Ok();
}

Status CdxFile::rewrite(const std::vector<TagSpec>& tags, const std::vector<CdxEntries>& entries) {
  if (writeDepth_ == 0) return Status(Code::kInvalid, "未在寫入中重寫索引");
  std::string image;
  KV_RETURN_IF_ERROR(buildImage(tags, entries, version_ + 1, image));
  dirtyPages_.clear();
  cache_.clear();
  loaded_ = false;
  // The new image is marked as a change under way until the scope ends: a
  // writer killed in the middle of it leaves a file that is rebuilt.
  image[kChangingByte] = 1;
  changing_ = true;
  KV_RETURN_IF_ERROR(file_->write(0, image));
  KV_RETURN_IF_ERROR(file_->truncate(image.size()));
  fileSize_ = image.size();
  dirty_ = false;
  sizeKnown_ = false;
  std::vector<Tag> old = std::move(tags_);
  tags_.clear();
  KV_RETURN_IF_ERROR(refresh());
  for (const TagSpec& s : tags) {
    int i = findTag(s.name);
    if (i >= 0) setPad(i, s.pad);
  }
  // Keep the order the owner uses (its tag numbers).
  if (old.size() == tags_.size()) {
    std::vector<Tag> ordered;
    for (const Tag& o : old) {
      int i = findTag(o.name);
      if (i < 0) break;
      ordered.push_back(tags_[static_cast<size_t>(i)]);
    }
    if (ordered.size() == tags_.size()) tags_ = std::move(ordered);
  }
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// The table's structural index

namespace {

// Balanced scopes over a CdxFile.
class ReadScope {
 public:
  explicit ReadScope(CdxFile& f) : f_(f), st_(f.beginRead()) {}
  ~ReadScope() {
    if (st_.ok()) f_.endRead();
  }
  const Status& status() const { return st_; }

 private:
  CdxFile& f_;
  Status st_;
};

class WriteScope {
 public:
  explicit WriteScope(CdxFile& f) : f_(f), st_(f.beginWrite()) {}
  ~WriteScope() {
    if (st_.ok() && !ended_) (void)f_.endWrite();
  }
  const Status& status() const { return st_; }
  Status end(Status body) {
    ended_ = true;
    Status e = f_.endWrite();
    return body.ok() ? e : body;
  }

 private:
  CdxFile& f_;
  Status st_;
  bool ended_ = false;
};

std::string shownKey(const KeyExpr& e, std::string_view key) {
  if (!e.isCharacter()) return "(二進位鍵值)";
  size_t n = key.size();
  while (n > 0 && key[n - 1] == ' ') --n;
  return big5::toUtf8(key.substr(0, n));  // messages are UTF-8; the key is stored bytes
}

std::string dbfPathOf(const std::string& cdxPath) {
  std::string base = cdxPath;
  size_t dot = base.find_last_of('.');
  size_t slash = base.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  std::string found = resolveExisting(base + ".DBF");
  return found;
}

}  // namespace

Status CdxIndex::attach(std::unique_ptr<CdxFile> f, const RecordLayout& layout) {
  file_ = std::move(f);
  tags_.clear();
  recordLength_ = layout.recordLength;
  const auto& tags = file_->tags();
  for (size_t i = 0; i < tags.size(); ++i) {
    const CdxFile::Tag& t = tags[i];
    std::string where = "索引檔 " + file_->file().path() + " 的索引標籤 " + t.name;
    if (t.options & cdx_options::kHasFor)
      return Status(Code::kUnsupported, where + " 有 FOR 條件(" + t.forExpression + "),本系統不支援");
    if (t.descending) return Status(Code::kUnsupported, where + " 為遞減排序,本系統不支援");
    auto e = KeyExpr::compile(t.expression, layout);
    if (!e.ok()) return Status(Code::kUnsupported, where + ":" + e.status().message());
    if (e->length() != t.keyLength)
      return Status(Code::kUnsupported, where + ":運算式的鍵值為 " + std::to_string(e->length()) +
                                            " 位元組,索引標籤的鍵值卻為 " + std::to_string(t.keyLength) + " 位元組");
    file_->setPad(static_cast<int>(i), e->padByte());
    tags_.push_back(TagInfo{t.name, std::move(e.value()), t.options});
  }
  return Status::Ok();
}

Result<std::unique_ptr<CdxIndex>> CdxIndex::open(const std::string& cdxPath, const RecordLayout& layout) {
  auto f = CdxFile::open(cdxPath);
  if (!f.ok()) return f.status();
  std::unique_ptr<CdxIndex> idx(new CdxIndex());
  idx->cdxPath_ = cdxPath;
  KV_RETURN_IF_ERROR(idx->attach(std::move(f.value()), layout));
  return idx;
}

Result<std::unique_ptr<CdxIndex>> CdxIndex::create(const std::string& cdxPath, const RecordLayout& layout,
                                                   const std::vector<IndexTagSpec>& tags) {
  std::vector<CdxFile::TagSpec> specs;
  for (const IndexTagSpec& t : tags) {
    auto e = KeyExpr::compile(t.expression, layout);
    if (!e.ok()) return Status(Code::kUnsupported, "索引標籤 " + upperName(t.name) + ":" + e.status().message());
    specs.push_back(CdxFile::TagSpec{upperName(t.name), t.expression, e->length(), e->padByte(),
                                     static_cast<uint8_t>(t.primary ? cdx_options::kCandidate : 0)});
  }
  auto f = CdxFile::create(cdxPath, specs);
  if (!f.ok()) return f.status();
  std::unique_ptr<CdxIndex> idx(new CdxIndex());
  idx->cdxPath_ = cdxPath;
  KV_RETURN_IF_ERROR(idx->attach(std::move(f.value()), layout));
  return idx;
}

Status CdxIndex::openTableFile(bool checkReplaced) {
  if (dbf_ && (!checkReplaced || dbf_->samePath())) return Status::Ok();
  dbf_.reset();
  std::string path = dbfPathOf(cdxPath_);
  if (path.empty()) return Status(Code::kNotFound, "找不到索引檔 " + cdxPath_ + " 的資料表");
  auto f = File::open(path, File::Access::kReadOnly);
  if (!f.ok()) return f.status();
  dbf_ = std::move(f.value());
  return Status::Ok();
}

Result<bool> CdxIndex::rowDeleted(uint32_t recno) {
  Status open = openTableFile(true);
  if (open.code() == Code::kNotFound && !dbf_) return false;
  KV_RETURN_IF_ERROR(open);
  char h[12];
  KV_RETURN_IF_ERROR(dbf_->readExact(0, h, sizeof h));
  dbfHeaderLength_ = le16(h + 8);
  dbfRecordLength_ = le16(h + 10);
  // A row past the header's count is one this process holds back (an
  // exclusive opener's pending appends): its mark is the one our hooks saw.
  if (recno > le32(h + 4)) return markedHere_.count(recno) > 0;
  char mark = ' ';
  auto n = dbf_->read(dbfHeaderLength_ + uint64_t{recno - 1} * dbfRecordLength_, &mark, 1);
  if (!n.ok()) return n.status();
  return *n == 1 && mark == '*';
}

Result<std::string_view> CdxIndex::fileRow(uint32_t recno) {
  if (recno == 0) return Status(Code::kNotFound, "第 0 筆");
  // The row this object appended last, unless a key changed since: its key
  // fields are as the file holds them (the next append's check reads it).
  if (recno == recentRecno_ && file_->changeCounter() == recentVersion_) return std::string_view(recentRow_);
  Status open = openTableFile(false);
  if (open.code() == Code::kNotFound && !dbf_) return std::string_view();
  KV_RETURN_IF_ERROR(open);
  if (dbfRecordLength_ == 0) {
    // The lengths never change while the table is open: read once.
    char h[12];
    KV_RETURN_IF_ERROR(dbf_->readExact(0, h, sizeof h));
    dbfHeaderLength_ = le16(h + 8);
    dbfRecordLength_ = le16(h + 10);
    if (dbfRecordLength_ == 0) return std::string_view();
  }
  row_.resize(dbfRecordLength_);
  auto n = dbf_->read(dbfHeaderLength_ + uint64_t{recno - 1} * dbfRecordLength_, row_.data(), row_.size());
  if (!n.ok()) return n.status();
  // Past the end of the file: an append held back in memory (its entries
  // come first), or an entry naming no row; the caller's own reads tell.
  if (*n != row_.size()) return std::string_view();
  return std::string_view(row_);
}

std::string CdxIndex::damageMessage() const {
  const std::string& path = file_->file().path();
  return "索引檔損壞,請重建索引(" + path.substr(path.find_last_of('/') + 1) + ")";
}

Status CdxIndex::checkSeek(int tag, std::string_view probe, size_t leading, const CdxFile::Cursor& c, bool found,
                           const RowFetch& row) {
  const KeyExpr& e = tags_[static_cast<size_t>(tag)].expr;
  const size_t kl = e.length();
  std::string key(kl, '\0');
  // Whether the row `recno` gives `stored` as its key.
  auto agrees = [&](uint32_t recno, std::string_view stored) -> Result<bool> {
    auto rec = row(recno);
    if (!rec.ok()) {
      if (rec.status().code() == Code::kNotFound) return false;  // an entry naming no row
      return rec.status();
    }
    if (rec->empty()) return true;  // not in the file yet: nothing to compare with
    if (rec->size() != recordLength_) return false;
    e.evaluate(*rec, key.data());
    return stored == key;
  };
  std::string padded(probe.substr(0, std::min(probe.size(), kl)));
  padded.resize(kl, '\0');
  leading = std::min(leading, kl);
  if (found) {
    // The landing sorts at or after the probe (a damaged interior key can
    // send the descent to a node before the one that holds it).
    if (c.key.compare(padded) < 0) return Status(Code::kCorrupt, damageMessage());
    auto ok = agrees(c.recno, c.key);
    if (!ok.ok()) return ok.status();
    if (!*ok) return Status(Code::kCorrupt, damageMessage());
    // Found a whole key of a primary key's tag: no other live row holds it,
    // so the entry before cannot be a row that should have come first.
    const bool hit = c.key.compare(0, leading, padded, 0, leading) == 0;
    if (hit && leading == kl && tags_[static_cast<size_t>(tag)].candidate()) return Status::Ok();
  }
  // A miss, a leading part, or a key several rows may hold: the entry before
  // the landing, which a damaged key may have moved out of the way.
  CdxFile::Cursor p;
  p.valid = c.valid;
  p.leaf = c.leaf;
  p.idx = c.idx;
  p.version = c.version;
  p.key = c.key;
  p.recno = c.recno;
  auto before = found ? file_->prev(tag, p) : file_->last(tag, p);
  if (!before.ok()) return before.status();
  if (!*before) return Status::Ok();
  if (p.key.compare(padded) >= 0) return Status(Code::kCorrupt, damageMessage());
  auto ok = agrees(p.recno, p.key);
  if (!ok.ok()) return ok.status();
  return *ok ? Status::Ok() : Status(Code::kCorrupt, damageMessage());
}

Status CdxIndex::checkUniqueLocked(std::string_view record, uint32_t recno) {
  if (!record.empty() && record[0] == '*') return Status::Ok();  // a deleted row holds no key
  const RowFetch fromFile = [this](uint32_t r) { return fileRow(r); };
  for (size_t i = 0; i < tags_.size(); ++i) {
    const TagInfo& t = tags_[i];
    if (!t.candidate()) continue;
    std::string key = t.expr.evaluate(record);
    CdxFile::Cursor c;
    auto found = file_->seek(static_cast<int>(i), key, 0, c);
    if (!found.ok()) return found.status();
    // The entry the key lands on (and, when no entry holds the key, the one
    // before it) must agree with its row: a damaged key must not let a
    // second row with this key in.
    KV_RETURN_IF_ERROR(checkSeek(static_cast<int>(i), key, key.size(), c, *found, fromFile));
    for (; found.ok() && *found && c.key == key; found = file_->next(static_cast<int>(i), c)) {
      if (c.recno == recno) continue;
      auto del = rowDeleted(c.recno);
      if (!del.ok()) return del.status();
      if (!*del)
        return Status(Code::kDuplicateKey, "索引標籤 " + t.name + " 的鍵值 \"" + shownKey(t.expr, key) + "\"" +
                                               " 已由第 " + std::to_string(c.recno) + " 筆使用");
    }
    if (!found.ok()) return found.status();
  }
  return Status::Ok();
}

Status CdxIndex::checkUnique(std::string_view record, uint32_t recno) {
  ReadScope scope(*file_);
  KV_RETURN_IF_ERROR(scope.status());
  return checkUniqueLocked(record, recno);
}

Status CdxIndex::addEntry(size_t tag, const std::string& key, uint32_t recno) {
  if (tags_[tag].unique()) {
    // A unique tag keeps the first row of a key only.
    CdxFile::Cursor c;
    auto found = file_->seek(static_cast<int>(tag), key, 0, c);
    if (!found.ok()) return found.status();
    if (*found && c.key == key) return Status::Ok();
  }
  return file_->insert(static_cast<int>(tag), key, recno);
}

void CdxIndex::noteMark(uint32_t recno, std::string_view record) {
  if (!record.empty() && record[0] == '*') markedHere_.insert(recno);
  else markedHere_.erase(recno);
}

Status CdxIndex::onAppend(uint32_t recno, std::string_view record) { return addEntries(recno, record, false); }

Status CdxIndex::appendChecked(uint32_t recno, std::string_view record, const std::function<Status()>& write,
                               const std::function<Status()>& count) {
  // One write scope: the file's header is read once for the check and the
  // entries, and no other writer comes between them.  From the record's
  // write until its count the table file shows the change under way (a
  // whole record past the count): the table rebuilds the index when it finds
  // one (Table::open, the next append), so no change byte is written.
  WriteScope scope(*file_);
  KV_RETURN_IF_ERROR(scope.status());
  file_->markedByTable();
  Status st = checkUniqueLocked(record, 0);
  if (st.ok()) st = write();
  if (st.ok()) st = addEntries(recno, record, false);
  if (st.ok()) {
    st = count();
    // Entries of a record the header does not count: rebuilt at the next change.
    if (!st.ok()) file_->abandonChange();
  }
  st = scope.end(st);
  // The row addEntries remembered, as of the counter this scope's end raised.
  if (st.ok() && recentRecno_ == recno) recentVersion_ = file_->changeCounter();
  else recentRecno_ = 0;
  return st;
}

Status CdxIndex::completeAppend(uint32_t recno, std::string_view record) { return addEntries(recno, record, true); }

Status CdxIndex::addEntries(uint32_t recno, std::string_view record, bool unlessHeld) {
  noteMark(recno, record);
  WriteScope scope(*file_);
  KV_RETURN_IF_ERROR(scope.status());
  Status st;
  for (size_t i = 0; i < tags_.size() && st.ok(); ++i) {
    const std::string key = tags_[i].expr.evaluate(record);
    if (unlessHeld) {
      CdxFile::Cursor c;
      auto found = file_->seek(static_cast<int>(i), key, recno, c);
      if (!found.ok()) return scope.end(found.status());
      if (*found && c.key == key && c.recno == recno) continue;
    }
    st = addEntry(i, key, recno);
  }
  st = scope.end(st);
  // The next append's primary-key check compares this row's key from here
  // (a row held back in memory is not in the file yet).
  if (st.ok()) {
    recentRow_.assign(record);
    recentRecno_ = recno;
    recentVersion_ = file_->changeCounter();
  } else {
    recentRecno_ = 0;
  }
  return st;
}

Status CdxIndex::onUpdate(uint32_t recno, std::string_view before, std::string_view after) {
  noteMark(recno, after);
  if (recno == recentRecno_) recentRecno_ = 0;  // its keys may change (in a batch, before the counter moves)
  WriteScope scope(*file_);
  KV_RETURN_IF_ERROR(scope.status());
  if (!before.empty() && !after.empty() && before[0] != after[0]) file_->noteMarkChange();
  Status st;
  for (size_t i = 0; i < tags_.size() && st.ok(); ++i) {
    std::string kb = tags_[i].expr.evaluate(before);
    std::string ka = tags_[i].expr.evaluate(after);
    if (kb == ka) continue;
    st = file_->remove(static_cast<int>(i), kb, recno);
    // A unique tag holds only the first row of a key: this row may have had no entry.
    if (!st.ok() && tags_[i].unique() && st.code() == Code::kCorrupt) st = Status::Ok();
    if (!st.ok()) break;
    st = addEntry(i, ka, recno);
  }
  return scope.end(st);
}

Status CdxIndex::onDeleteMark(uint32_t recno, std::string_view record, bool) {
  noteMark(recno, record);
  // Rows marked deleted keep their entries (navigation skips them by their
  // mark).  The table calls checkUnique before a recall, so that a recall
  // cannot bring back a second live row of a primary key.  The mark counter
  // rises, so that counts that know the deleted rows read them again.
  WriteScope scope(*file_);
  KV_RETURN_IF_ERROR(scope.status());
  file_->noteMarkChange();
  return scope.end(Status::Ok());
}

Status CdxIndex::rebuild(uint32_t count, RecordReader readRecord, void* ctx) {
  markedHere_.clear();
  recentRecno_ = 0;
  std::vector<CdxEntries> entries(tags_.size());
  for (size_t i = 0; i < tags_.size(); ++i) {
    entries[i].keyLength = tags_[i].expr.length();
    entries[i].keys.reserve(size_t{count} * entries[i].keyLength);
    entries[i].recnos.reserve(count);
  }
  std::string key;
  for (uint32_t r = 1; r <= count; ++r) {
    std::string_view rec = readRecord(ctx, r);
    if (rec.empty()) return corrupt(cdxPath_, "第 " + std::to_string(r) + " 筆無法讀取,索引無法重建");
    for (size_t i = 0; i < tags_.size(); ++i) {
      key.resize(tags_[i].expr.length());
      tags_[i].expr.evaluate(rec, key.data());
      entries[i].add(key, r);
    }
  }
  std::vector<CdxFile::TagSpec> specs;
  for (size_t i = 0; i < tags_.size(); ++i) {
    entries[i].sort(tags_[i].unique());
    specs.push_back(CdxFile::TagSpec{tags_[i].name, tags_[i].expr.text(), tags_[i].expr.length(),
                                     tags_[i].expr.padByte(), tags_[i].options});
  }
  // A rebuild is what mends a change left half-written: it may begin.
  file_->setMending(true);
  WriteScope scope(*file_);
  file_->setMending(false);
  KV_RETURN_IF_ERROR(scope.status());
  return scope.end(file_->rewrite(specs, entries));
}

// ---------------------------------------------------------------------------
// Factories of structural_index.h

Result<std::unique_ptr<StructuralIndex>> openStructuralIndex(const std::string& cdxPath, const RecordLayout& layout) {
  std::string found = resolveExisting(cdxPath);
  if (found.empty()) return std::unique_ptr<StructuralIndex>();
  auto idx = CdxIndex::open(found, layout);
  if (!idx.ok()) return idx.status();
  return std::unique_ptr<StructuralIndex>(std::move(idx.value()));
}

Result<std::unique_ptr<StructuralIndex>> createStructuralIndex(const std::string& cdxPath, const RecordLayout& layout,
                                                               const std::vector<IndexTagSpec>& tags) {
  auto idx = CdxIndex::create(cdxPath, layout, tags);
  if (!idx.ok()) return idx.status();
  return std::unique_ptr<StructuralIndex>(std::move(idx.value()));
}

}  // namespace kv
