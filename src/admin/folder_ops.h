// File work on whole folders for the maintenance, backup and restore runs:
// dated folder names, copies made complete in a staging folder before they
// take their name, and the comparisons of folders the runs refuse.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace kv::admin {

// `<parent>/<prefix><yyyymmdd_hhmmss>` that does not exist yet ("_2", "_3"
// ... added when it does).
std::string datedFolder(const std::string& parent, std::string_view prefix = {});

// The regular files of `folder` (names only, sorted); sub-folders are left
// out, and so is a symbolic link, whatever it points to.
std::vector<std::string> filesOf(const std::string& folder);

// Copies every regular file of `from` (those `select` accepts, when given)
// into the new folder `to` (which must not exist): into `<to>.tmp` first,
// synced, then renamed, so that `to` exists only as a complete copy.  A
// failure removes the staging folder.  Symbolic links and other entries that
// are no regular file are never followed or copied: a link planted in a
// shared folder would otherwise copy a file of the copying workstation;
// `skipped` receives their names.  `beforeEach` (a test hook) is called with
// each file's name before it is copied; a failure it returns fails the copy
// there.
kv::Status copyToNewFolder(const std::string& from, const std::string& to,
                           const std::function<kv::Status(const std::string& name)>& beforeEach = {},
                           std::vector<std::string>* skipped = nullptr,
                           const std::function<bool(const std::string& name)>& select = {});

// The line a run's closing message gives the entries it did not copy ("" for
// none): "\n未複製(不是一般檔案):a,b".
std::string skippedNote(const std::vector<std::string>& skipped);

// The same folder, or one inside the other (after resolving both).
bool sameOrNested(const std::string& a, const std::string& b);
bool sameFolder(const std::string& a, const std::string& b);

// The names of `tables` that have no table file (<name>.dbf in any letter
// case) in `folder`.
std::vector<std::string> missingTables(const std::string& folder, const std::vector<std::string>& tables);

// A folder text typed by the user as a native path: "\" as "/", a closing
// "/" added; a relative text taken from `base`.
std::string folderFromText(std::string_view text, const std::string& base);

}  // namespace kv::admin
