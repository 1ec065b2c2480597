// The interface between a table file and its structural index (.CDX).  The
// table calls these hooks while it holds its write lock, so the index is
// changed under the same lock as the rows and every process sees a tree that
// agrees with the table.  Records are passed as raw record bytes (the delete
// mark first) laid out by the table's RecordLayout; record numbers are 1-based.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record_layout.h"
#include "engine/status.h"

namespace kv {

class File;

// One tag of a new structural index.
struct IndexTagSpec {
  std::string name;        // at most 10 characters; stored in capitals
  std::string expression;  // key expression text ("tradeno + STR(line_no, 5, 0)")
  // The table's primary (candidate) key: a second live row with the same key
  // is refused; rows marked deleted do not count.
  bool primary = false;
};

class StructuralIndex {
 public:
  virtual ~StructuralIndex() = default;

  // Refuses a record whose primary key is already held by a live row other
  // than `recno` (0 for a row not yet appended).  Called before any write.
  virtual Status checkUnique(std::string_view record, uint32_t recno) = 0;
  virtual Status onAppend(uint32_t recno, std::string_view record) = 0;
  // An append of a shared table in one step: checkUnique, then `write` (the
  // record reaches the table file), then onAppend, then `count` (the header
  // counts the record).  An index holds its own lock across the four, so
  // that it reads its file's header once, no reader finds an entry whose
  // record is not counted yet, and a writer killed anywhere in them leaves
  // the index marked as changed half-way (see interrupted()).
  virtual Status appendChecked(uint32_t recno, std::string_view record, const std::function<Status()>& write,
                               const std::function<Status()>& count) {
    KV_RETURN_IF_ERROR(checkUnique(record, 0));
    KV_RETURN_IF_ERROR(write());
    KV_RETURN_IF_ERROR(onAppend(recno, record));
    return count();
  }
  // The open takes on a record an appender wrote past the header count
  // before it died: adds the entries of `record` at `recno` that the index
  // does not hold yet (the appender may have added some).
  virtual Status completeAppend(uint32_t recno, std::string_view record) { return onAppend(recno, record); }
  virtual Status onUpdate(uint32_t recno, std::string_view before, std::string_view after) = 0;
  // The delete mark was set (deleted=true) or cleared on `recno`.
  virtual Status onDeleteMark(uint32_t recno, std::string_view record, bool deleted) = 0;

  // Rebuilds every tag from the rows; `readRecord` returns the raw bytes of
  // record 1..count, valid until its next call, or an empty view when the
  // record cannot be read (the rebuild then fails).  Used by reindex, pack
  // and zap.
  using RecordReader = std::string_view (*)(void* ctx, uint32_t recno);
  virtual Status rebuild(uint32_t count, RecordReader readRecord, void* ctx) = 0;

  // A batch of changes (a commit's write phase, under the table's write
  // lock): the index may hold its own lock from beginBatch to endBatch and
  // write the pages the batch changed once, at its end.  endBatch is called
  // after every beginBatch that succeeded, whatever the batch's outcome.
  virtual Status beginBatch() { return Status::Ok(); }
  virtual Status endBatch() { return Status::Ok(); }
  // Between batches: frees the pages the index keeps in memory, so that a
  // long run of batches (a streaming transaction) does not grow with them.
  virtual void dropCache() {}

  // The index file, so that a transaction journal can watch its writes as it
  // watches the table's (null when the index keeps no file).
  virtual File* indexFile() { return nullptr; }

  // The message of an index found not to agree with its rows ("索引檔損壞,
  // 請重建索引(T.CDX)"): a check that meets such a disagreement returns it
  // (kCorrupt), and the table then refuses changes until a reindex.
  virtual std::string damageMessage() const { return "索引檔損壞,請重建索引"; }

  // A writer died in the middle of a change of the index: as last seen
  // under the index's lock (interrupted), or as the file shows it now
  // (changeInterrupted; only where no writer can be at work, the table's
  // write lock held).  The table rebuilds the index before it changes
  // anything (Table::open, and any change that meets it).
  virtual bool interrupted() const { return false; }
  virtual Result<bool> changeInterrupted() { return false; }

  // A stamp that changes whenever a row's delete mark changes or the index
  // is rebuilt (a pack, a zap, a recovery), read from the file as it is now;
  // kUnsupported when the index keeps none.  Counts of live rows keep the
  // deleted rows they found while it stands (Table::deletedUpTo).
  virtual Result<uint32_t> markStamp() { return Status(Code::kUnsupported, "索引不記錄刪除標記的變更"); }
};

// Opens the structural index at `cdxPath` (found in any letter case) for a
// table with `layout`.  Returns a null pointer with an ok Status when there is
// no such file; Code::kUnsupported when a tag's expression cannot be computed,
// kCorrupt for a damaged file.
Result<std::unique_ptr<StructuralIndex>> openStructuralIndex(const std::string& cdxPath,
                                                             const RecordLayout& layout);

// Creates (replaces) the structural index file at `cdxPath` with `tags`, all
// empty; attach it to the table (Table::attachStructuralIndex), which builds
// the tags from the rows.  Code::kUnsupported for an expression the index
// cannot compute.
Result<std::unique_ptr<StructuralIndex>> createStructuralIndex(const std::string& cdxPath,
                                                               const RecordLayout& layout,
                                                               const std::vector<IndexTagSpec>& tags);

}  // namespace kv
