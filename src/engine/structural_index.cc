// Placeholder until the compound-index engine is linked in: tables open
// without a structural index.
#include "engine/structural_index.h"

namespace kv {

Result<std::unique_ptr<StructuralIndex>> openStructuralIndex(const std::string&,
                                                             const RecordLayout&) {
  return std::unique_ptr<StructuralIndex>();
}

}  // namespace kv
