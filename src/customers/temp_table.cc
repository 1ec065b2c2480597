/*
 * Runs a write step and a use step on a throwaway table, with erasing and reselecting on one path
 * that success and failure share.
 */
#include "customers/temp_table.h"

#include "shell/temp_files.h"

namespace kv::customers {

kv::Result<std::string> withTempTable(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                      const std::function<kv::Status(const std::string& path)>& write,
                                      const std::function<std::string(kv::Cursor& table)>& use) {
  kv::Cursor* caller = ws.selected();
  // An empty alias means there is no cursor to select again at the end.
  const std::string callerAlias = caller ? caller->alias() : std::string();
  const std::string path = shell::tempfile(ctx, "F");
  const std::string alias = ctx._xAlias;
  std::string got;
  kv::Status st = write(path);
  if (st.ok()) {
    kv::OpenOptions o;
    o.alias = alias;
    o.exclusive = true;
    kv::Result<kv::Cursor*> c = ws.useTable(path, o);
    if (c.ok()) {
      (void)ws.select(alias);
      (void)(*c)->goTop();
      got = use(**c);
    } else {
      st = c.status();
    }
  }
  kv::Status erased = shell::erasetemp(ctx, ws, path);
  if (!callerAlias.empty()) (void)ws.select(callerAlias);
  // A write or open failure outranks an erase failure, which in turn discards the result of `use`.
  if (!st.ok()) return st;
  if (!erased.ok()) return erased;
  return got;
}

}  // namespace kv::customers
