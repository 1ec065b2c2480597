// Temporary names and the folder they live in, and the conversion of stored
// path texts to the platform's paths.
//
// tempfile makes a new unique name (engine/temp_names.h) and leaves its bare
// form in ctx._xAlias.  Kind "F" returns the path of a temporary table or file
// in the run's temporary folder ctx.tempFolder, reserved there (<NAME>.TMP) so
// that another process sharing the folder cannot draw the same name; any
// other kind returns the bare name (the alias of a cursor).  The caller
// removes what it made, every file of the name, itself or through erasetemp;
// a reservation still there when the run ends goes then (eraseRunTemps).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "shell/runtime_context.h"

namespace kv::shell {

std::string tempfile(RuntimeContext& ctx, std::string_view kind);

// Deletes every file of that name (a bare name is taken in ctx.tempFolder,
// a path as given), whatever its extension, without asking.  `closeAlias`,
// when given, is called first with the bare name so the caller's workspace
// can close a table open under that alias.  Returns the first failure to
// delete; files already gone are no failure.
kv::Status erasetemp(const RuntimeContext& ctx, std::string_view nameOrPath,
                     const std::function<void(const std::string& alias)>& closeAlias = {});

// A file the run erases when it ends rather than the call that wrote it: an
// export handed to another program (the spreadsheet program), which reads it
// after the call has returned.
void eraseWhenRunEnds(RuntimeContext& ctx, const std::string& path);

// Erases what the run keeps until its end: the scratch name _xTfile (every
// file of it), the reservations tempfile made and the files given to
// eraseWhenRunEnds.  Called however the run ends; files already gone are no
// failure, and a file that cannot be erased is left.
void eraseRunTemps(RuntimeContext& ctx);

// erasetemp in a workspace: closes the cursor of that alias there first.
kv::Status erasetemp(const RuntimeContext& ctx, kv::Workspace& ws, std::string_view nameOrPath);

// Draws a temporary name ("F"), lets `write` create the table at that path,
// opens it exclusively in `ws` under its bare name as the current cursor on
// its first row and runs `use` on it (the table's path is the cursor's
// handle().path); then closes and erases every file of the name and selects
// the caller's cursor again, whatever happened.  Returns what `use`
// returned, or the failure of writing or opening.  For the result tables of
// queries and the lists of pick and browse windows.
kv::Result<std::string> withTempTable(RuntimeContext& ctx, kv::Workspace& ws,
                                      const std::function<kv::Status(const std::string& path)>& write,
                                      const std::function<std::string(kv::Cursor& table)>& use);

// A second cursor over a table (a bare name, an alias's path, a view name),
// opened in `ws` under a temporary alias (tempfile "C") for a search that
// must not move the caller's cursor; closed when this goes out of scope.
class ScratchCursor {
 public:
  ScratchCursor(RuntimeContext& ctx, kv::Workspace& ws, std::string_view table);
  ~ScratchCursor();
  ScratchCursor(const ScratchCursor&) = delete;
  ScratchCursor& operator=(const ScratchCursor&) = delete;
  // The opening's failure; the cursor is null then.
  const kv::Status& status() const { return status_; }
  kv::Cursor* cursor() const { return cursor_; }

 private:
  kv::Workspace& ws_;
  std::string alias_;
  kv::Status status_;
  kv::Cursor* cursor_ = nullptr;
};

// A path text as the settings and tables store it ("upd\kvlog", "c:\temp\",
// "prg\Scr_x") as a path of this platform: "\" is read as a separator, a
// drive letter is dropped on systems without drives, and a relative path is
// taken in `startFolder`.  Empty text gives an empty path.
std::string nativePath(const std::string& startFolder, std::string_view stored);

// The picture file a stored path names (a customer's photo, a goods
// picture, a layout's picture element): nativePath() in `startFolder` in
// any letter case, and a bare file name also in the installation's picture
// folder jpg/.  Empty when no such file exists.
std::string picturePath(const std::string& startFolder, std::string_view stored);

// The temporary folder for the settings value `temppath`: the folder it names,
// or, when it is blank or names only the root ("\", what the settings form
// stores for an empty entry), a private folder of the operating-system user
// under the system's temporary folder, so that one user's report data never
// lands in a folder other users share.
std::string resolveTempFolder(const std::string& startFolder, std::string_view temppath);

// Creates `folder` (and its parents) when missing; a private folder (the
// default temporary folder) is made readable by its owner only.
kv::Status ensureFolder(const std::string& folder, bool privateToUser = false);

}  // namespace kv::shell
