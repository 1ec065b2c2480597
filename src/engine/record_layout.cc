/*
 * Finds a field by scanning in layout order; equal lengths are required first, so a prefix never
 * matches.
 */
#include "engine/record_layout.h"

#include <strings.h>

namespace kv {

int RecordLayout::find(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i].name;
    if (f.size() == name.size() && strncasecmp(f.data(), name.data(), f.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace kv
