// The interface between a table file and its structural index (.CDX).  The
// table calls these hooks while it holds its write lock, so the index is
// changed under the same lock as the rows and every process sees a tree that
// agrees with the table.  Records are passed as raw record bytes (the delete
// mark first) laid out by the table's RecordLayout; record numbers are 1-based.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/record_layout.h"
#include "engine/status.h"

namespace kv {

class StructuralIndex {
 public:
  virtual ~StructuralIndex() = default;

  // Refuses a record whose primary key is already held by a live row other
  // than `recno` (0 for a row not yet appended).  Called before any write.
  virtual Status checkUnique(std::string_view record, uint32_t recno) = 0;
  virtual Status onAppend(uint32_t recno, std::string_view record) = 0;
  virtual Status onUpdate(uint32_t recno, std::string_view before, std::string_view after) = 0;
  // The delete mark was set (deleted=true) or cleared on `recno`.
  virtual Status onDeleteMark(uint32_t recno, std::string_view record, bool deleted) = 0;

  // Rebuilds every tag from the rows; `readRecord` returns the raw bytes of
  // record 1..count.  Used by reindex, pack and zap.
  using RecordReader = std::string (*)(void* ctx, uint32_t recno);
  virtual Status rebuild(uint32_t count, RecordReader readRecord, void* ctx) = 0;
};

// Opens the structural index at `cdxPath` for a table with `layout`.  Returns
// a null pointer with an ok Status when no index engine is linked in.
Result<std::unique_ptr<StructuralIndex>> openStructuralIndex(const std::string& cdxPath,
                                                             const RecordLayout& layout);

}  // namespace kv
