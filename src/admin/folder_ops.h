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

// The regular files of `folder` (names only, sorted); sub-folders are left out.
std::vector<std::string> filesOf(const std::string& folder);

// Copies every file of `from` into the new folder `to` (which must not
// exist): into `<to>.tmp` first, synced, then renamed, so that `to` exists
// only as a complete copy.  A failure removes the staging folder.
// `beforeEach` (a test hook) is called with each file's name before it is
// copied; a failure it returns fails the copy there.
kv::Status copyToNewFolder(const std::string& from, const std::string& to,
                           const std::function<kv::Status(const std::string& name)>& beforeEach = {});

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
