// The structural index file <NAME>.CDX in the published compound-index
// layout, and the table's StructuralIndex built on it.
//
// Layout (all pointers are byte offsets in the file, pages are 512 bytes):
//   * offset 0: the header (1024 bytes) of the tag directory, a compact index
//     whose keys are the tag names (10 bytes, blank-padded) and whose "record
//     numbers" are the offsets of the tags' headers;
//   * each tag: a 1024-byte header (root pointer, key length, options, the
//     key expression text at +512) and a B+ tree of 512-byte nodes: interior
//     nodes hold, for each child, the child's highest key and record number
//     (both uncompressed, record number and pointer big-endian); exterior
//     (leaf) nodes hold the keys compressed by leading duplicate bytes and
//     trailing pad bytes, with a packed record-number/duplicate/trail field per
//     key.  Entries are ordered by key bytes, then record number.
//
// Consistency between processes: every change happens under the table's write
// lock and, inside it, under an exclusive lock of this file (a byte far past
// the data, kLockBase + 1 of the .CDX file); every read of a page from the
// file happens under that byte locked shared.  A change counter at offset 8
// of the file is raised after every change; a read first compares it with the
// counter it last saw: while they agree it works from its cached pages
// without locking (they are a complete, consistent tree), else it drops its
// cache.  So pages cached by one process are never used after another
// process changed the file.
//
// Byte 16 of the file's header (reserved in the published layout, zero
// there) is 1 while a change is being written: set before the change's first
// page, cleared in the same write as the change counter after its last.  A
// process that finds it set while holding the lock knows the writer died
// half-way (interrupted()): reads and changes are refused until the table
// rebuilds the index (Table::open and the table's next change do).
//
// A node emptied by removals leaves the tree; its page stays in the file,
// unused, until the next rebuild (reindex, pack, zap).  The free-node lists
// of the headers are left empty (-1).
//
// The primary key's tag carries the candidate bit (kCandidate) in its
// header; it refuses a second live row with its key (rows marked deleted do
// not count).  A foreign unique tag (kUnique) keeps the first row of each key
// and refuses nothing.  Tags of foreign files whose key expression we cannot
// compute, with a FOR clause, or descending are refused at open
// (Code::kUnsupported), so that no index is kept in an order we cannot make.
//
// A CdxFile or CdxIndex is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/keyexpr.h"
#include "engine/os_file.h"
#include "engine/record_layout.h"
#include "engine/status.h"
#include "engine/structural_index.h"

namespace kv {

// Index option bits of a tag header.
namespace cdx_options {
inline constexpr uint8_t kUnique = 0x01;     // one entry per key (the first row)
inline constexpr uint8_t kCandidate = 0x04;  // refuses a second live row with a key
inline constexpr uint8_t kHasFor = 0x08;
inline constexpr uint8_t kCompact = 0x20;
inline constexpr uint8_t kCompound = 0x40;
inline constexpr uint8_t kDirectory = 0x80;
}  // namespace cdx_options

// Keys of one tag in a flat buffer: entry i is keys[i*keyLength ..) with recnos[i].
struct CdxEntries {
  uint16_t keyLength = 0;
  std::string keys;
  std::vector<uint32_t> recnos;
  size_t size() const { return recnos.size(); }
  std::string_view key(size_t i) const { return std::string_view(keys).substr(i * keyLength, keyLength); }
  void add(std::string_view key, uint32_t recno) {
    keys.append(key);
    recnos.push_back(recno);
  }
  // Sorts by key bytes, then record number; with `unique` keeps only the
  // first entry (lowest record number) of each key.
  void sort(bool unique);
};

class CdxFile {
 public:
  static constexpr uint32_t kPage = 512;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint64_t kLockByte = lock_layout::kLockBase + 1;

  struct TagSpec {
    std::string name;  // stored upper case, at most 10 bytes
    std::string expression;
    uint16_t keyLength = 0;
    char pad = ' ';
    uint8_t options = 0;  // kUnique / kCandidate
  };

  struct Tag {
    std::string name;
    std::string expression;
    std::string forExpression;
    uint32_t header = 0;
    uint32_t root = 0;
    uint16_t keyLength = 0;
    uint8_t options = 0;
    bool descending = false;
    char pad = ' ';  // set by the owner once the key type is known
  };

  // A position in a tag: valid while `version` equals the file's change
  // counter; otherwise the operations find the entry again by key and recno.
  struct Cursor {
    bool valid = false;
    uint32_t leaf = kNone;
    int idx = 0;
    uint32_t version = 0;
    std::string key;
    uint32_t recno = 0;
    // The exterior nodes this walk has entered (a seek, first or last starts
    // a walk; so does a change of direction): a sibling pointer that leads
    // back into one of them is a loop of a damaged file.
    std::unordered_set<uint32_t> visited;
    bool walkingForward = true;
  };

  static Result<std::unique_ptr<CdxFile>> open(const std::string& path);
  ~CdxFile();
  // Creates (replaces) the file with the tags, all empty.
  static Result<std::unique_ptr<CdxFile>> create(const std::string& path, const std::vector<TagSpec>& tags);

  File& file() { return *file_; }
  const std::vector<Tag>& tags() const { return tags_; }
  int findTag(std::string_view name) const;  // any letter case; -1 when absent
  void setPad(int tag, char pad) { tags_[static_cast<size_t>(tag)].pad = pad; }

  // Lock scopes; they nest (an inner scope inside a write scope takes no lock).
  Status beginRead();
  void endRead();
  Status beginWrite();
  Status endWrite();
  // A write scope whose changed pages are written once, when it ends (in
  // offset order: for a commit's write phase, whose journal covers a kill
  // half way).  Ended by endWrite().
  Status beginBatch();
  // Frees the pages kept in memory, outside every scope (a long run of
  // batches keeps its memory flat); they are read again as needed.
  void dropCache();

  // Changes, within a write scope.  `key` has the tag's key length.
  Status insert(int tag, std::string_view key, uint32_t recno);
  Status remove(int tag, std::string_view key, uint32_t recno);
  // Reads; each takes a read scope of its own when the caller holds none.
  // The first entry >= (key, recno) (a shorter key is padded with zero
  // bytes); false at the end.
  Result<bool> seek(int tag, std::string_view key, uint32_t recno, Cursor& c);
  Result<bool> first(int tag, Cursor& c);
  Result<bool> last(int tag, Cursor& c);
  Result<bool> next(int tag, Cursor& c);
  Result<bool> prev(int tag, Cursor& c);

  // One step from the cursor's entry to its neighbour in the same exterior
  // node, from the node as this object read it at its last operation on the
  // file (no file access: another process's change shows from the next node
  // or the next operation that reads the file).  False when the step leaves
  // the node or the cursor is not current; then use next() or prev().
  bool stepCached(int tag, Cursor& c, bool forward);

  // Replaces the whole file with `tags`, each holding entries[i] (sorted).
  // Within a write scope.
  Status rewrite(const std::vector<TagSpec>& tags, const std::vector<CdxEntries>& entries);

  // Every entry of a tag in order (for checks and tests).
  Result<CdxEntries> dump(int tag);

  // A writer died in the middle of a change (the header's change byte was
  // found set under the lock): reads and changes are refused with
  // interruptedMessage() (kCorrupt) until a rebuild (rewrite() in a scope
  // begun with setMending(true)).  changeInterrupted() looks at the file
  // now; call it only where no writer can be at work (the table's write
  // lock held).
  bool interrupted() const { return interrupted_; }
  // The change counter as this object last read or wrote it.
  uint32_t changeCounter() const { return version_; }
  Result<bool> changeInterrupted();
  std::string interruptedMessage() const;
  void setMending(bool on) { mending_ = on; }
  // Ends the current write scope's change without clearing the change byte:
  // the change is known to be incomplete (its table's count could not be
  // written), so the next scope rebuilds.
  void abandonChange() { abandoned_ = true; }
  // The current write scope's change is marked by its table instead of the
  // change byte (an append: its record lies past the table's count until
  // the count is written in the same scope), which saves a write per append.
  void markedByTable() { changing_ = true; }
  // The current write scope changed a row's delete mark: its end raises the
  // change counter and writes the raised counter as the mark counter too
  // (header bytes 20..23, after the reserved change byte), before the change
  // counter.  A rebuild writes the mark counter with its new change counter.
  void noteMarkChange() { markChange_ = true; }
  // The mark counter as the file holds it now (read from the file, no lock:
  // one aligned four-byte read).  While it stands, no row's delete mark has
  // changed and the index has not been rebuilt: a reader that knows the
  // deleted rows among some records knows them still.
  Result<uint32_t> markCounter();

  struct Node;  // decoded page

 private:
  struct Tree {
    uint32_t header;
    uint32_t root;
    uint16_t keyLength;
    char pad;
  };

  explicit CdxFile(std::unique_ptr<File> f);
  Status refresh();
  Status loadDirectory();
  Result<const Node*> load(uint32_t off, const Tree& t);
  Status store(uint32_t off, const Tree& t, const Node& n);
  // Takes `n` as the page at `off`, to be written when the write scope ends
  // (the caller has shown that it fits); returns the cached node.
  const Node* keep(uint32_t off, const Tree& t, Node n);
  // Writes the pages changed in this write scope (in offset order).
  Status writeDirty();
  // Bounds the cache inside a long write scope.
  Status trimCache();
  uint32_t allocPage();
  Tree tree(int tag) const;
  std::string treeName(uint32_t header) const;  // for messages
  Status setRoot(int tag, Tree& t, uint32_t root);
  // Walks from `off` (the root) down to the exterior node where (key, recno)
  // belongs, recording each interior node and child index in `path`; `off`
  // ends as the exterior node's offset.
  Result<const Node*> descend(const Tree& t, std::string_view key, uint32_t recno,
                              std::vector<std::pair<uint32_t, int>>& path, uint32_t& off);
  Status insertInto(int tag, Tree& t, std::vector<std::pair<uint32_t, int>>& path, uint32_t off, Node& n, bool appendSplit);
  Status propagateMax(Tree& t, std::vector<std::pair<uint32_t, int>> path, const Node& child);
  Status unlinkNode(int tag, Tree& t, std::vector<std::pair<uint32_t, int>>& path, uint32_t off, const Node& n);
  template <typename F>
  auto reading(F body) -> decltype(body());
  Status lockForMiss();
  Status markChanging();
  Status interruptedStatus() const;
  Result<bool> seekImpl(int tag, std::string_view key, uint32_t recno, Cursor& c);
  Result<bool> firstImpl(int tag, Cursor& c);
  Result<bool> lastImpl(int tag, Cursor& c);
  Result<bool> nextImpl(int tag, Cursor& c);
  Result<bool> prevImpl(int tag, Cursor& c);
  Result<CdxEntries> dumpImpl(int tag);
  Result<bool> settle(const Tree& t, uint32_t off, int idx, bool forward, Cursor& c);
  Status buildImage(const std::vector<TagSpec>& tags, const std::vector<CdxEntries>& entries, uint32_t version,
                    std::string& image);

  std::unique_ptr<File> file_;
  std::vector<Tag> tags_;
  uint32_t version_ = 0;
  uint32_t dirRoot_ = kNone;
  bool loaded_ = false;
  int readDepth_ = 0;
  int writeDepth_ = 0;
  bool dirty_ = false;
  bool lockHeld_ = false;  // the lock byte is held (shared or exclusive)
  bool restart_ = false;   // a read without the lock found the file changed
  uint64_t fileSize_ = 0;
  bool sizeKnown_ = false;     // fileSize_ holds for change counter sizeVersion_
  uint32_t sizeVersion_ = 0;
  std::unordered_map<uint32_t, std::unique_ptr<Node>> cache_;
  std::set<uint32_t> dirtyPages_;  // cached pages not yet written (within a batch)
  bool deferring_ = false;         // a batch: changed pages wait for its end
  bool changing_ = false;          // this write scope set the header's change byte
  bool interrupted_ = false;       // the change byte was found set under the lock
  bool mending_ = false;           // a rebuild may begin a write scope regardless
  bool abandoned_ = false;         // this scope's change stays marked as under way
  bool markChange_ = false;        // this scope changed a delete mark (noteMarkChange)
  char headMiddle_[4] = {0, 0, 0, 0};  // header bytes 12..15, rewritten with the counter
};

// The structural index of a table, kept in a CdxFile.
class CdxIndex : public StructuralIndex {
 public:
  struct TagInfo {
    std::string name;
    KeyExpr expr;
    uint8_t options = 0;
    bool candidate() const { return options & cdx_options::kCandidate; }
    bool unique() const { return options & cdx_options::kUnique; }
  };

  // Opens an existing index; every tag's expression must compile against
  // `layout` (Code::kUnsupported naming the tag otherwise).
  static Result<std::unique_ptr<CdxIndex>> open(const std::string& cdxPath, const RecordLayout& layout);
  // Creates (replaces) the index file with empty tags.
  static Result<std::unique_ptr<CdxIndex>> create(const std::string& cdxPath, const RecordLayout& layout,
                                                  const std::vector<IndexTagSpec>& tags);

  const std::vector<TagInfo>& tags() const { return tags_; }
  int findTag(std::string_view name) const { return file_->findTag(name); }
  CdxFile& file() { return *file_; }

  Status checkUnique(std::string_view record, uint32_t recno) override;
  Status onAppend(uint32_t recno, std::string_view record) override;
  Status appendChecked(uint32_t recno, std::string_view record, const std::function<Status()>& write,
                       const std::function<Status()>& count) override;
  Status completeAppend(uint32_t recno, std::string_view record) override;
  Status onUpdate(uint32_t recno, std::string_view before, std::string_view after) override;
  Status onDeleteMark(uint32_t recno, std::string_view record, bool deleted) override;
  Status rebuild(uint32_t count, RecordReader readRecord, void* ctx) override;
  Status beginBatch() override { return file_->beginBatch(); }
  Status endBatch() override { return file_->endWrite(); }
  void dropCache() override { file_->dropCache(); }
  File* indexFile() override { return &file_->file(); }
  std::string damageMessage() const override;
  bool interrupted() const override { return file_->interrupted(); }
  Result<bool> changeInterrupted() override { return file_->changeInterrupted(); }
  Result<uint32_t> markStamp() override { return file_->markCounter(); }

  // The raw record of a row (a view valid until the next call), an empty
  // view for a row that cannot be shown yet (appends held back in memory),
  // kNotFound for a record number past the table's rows.
  using RowFetch = std::function<Result<std::string_view>(uint32_t recno)>;
  // Checks what a seek of `probe` in `tag` found against the rows: `c` the
  // entry it landed on, `found` false when it ran past the last entry.  The
  // row an entry names must give the entry's key (one record read).  When
  // the seek missed (the landed key does not begin with the first `leading`
  // bytes of `probe`), sought a leading part only, or sought a key that
  // several rows may hold (any tag but a primary key's), the entry before
  // the landing must also sort before the probe and agree with its row, so
  // that an entry whose key was changed cannot hide the first row sought.  kCorrupt with
  // damageMessage() on a disagreement.  Outside any read scope of the caller.
  Status checkSeek(int tag, std::string_view probe, size_t leading, const CdxFile::Cursor& c, bool found,
                   const RowFetch& row);

 private:
  CdxIndex() = default;
  Status attach(std::unique_ptr<CdxFile> f, const RecordLayout& layout);
  void noteMark(uint32_t recno, std::string_view record);
  Status addEntry(size_t tag, const std::string& key, uint32_t recno);
  // The entries of `record` at `recno` in every tag (`unlessHeld`: those a
  // tag does not hold already).
  Status addEntries(uint32_t recno, std::string_view record, bool unlessHeld);
  Status checkUniqueLocked(std::string_view record, uint32_t recno);
  Result<bool> rowDeleted(uint32_t recno);
  // The record `recno` as the table file holds it now (see RowFetch).
  Result<std::string_view> fileRow(uint32_t recno);
  Status openTableFile(bool checkReplaced);

  std::unique_ptr<CdxFile> file_;
  std::vector<TagInfo> tags_;
  std::string cdxPath_;
  std::unique_ptr<File> dbf_;  // read-only: delete marks for the candidate check
  uint32_t dbfHeaderLength_ = 0;
  uint32_t dbfRecordLength_ = 0;
  std::unordered_set<uint32_t> markedHere_;  // rows this process saw marked deleted
  std::string row_;                           // the last record fileRow() read
  // The record this object last appended, while the index's change counter
  // stands where that append left it (no key of any row changed since).
  std::string recentRow_;
  uint32_t recentRecno_ = 0;
  uint32_t recentVersion_ = 0;
  size_t recordLength_ = 0;                   // of the table's layout
};

}  // namespace kv
