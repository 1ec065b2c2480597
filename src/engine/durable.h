// Durable work on files and folders outside the tables: the one way the
// journal, the database builders, backup and restore, the settings file and
// the ticket reorganisation make a new name, a copy or a removal survive a
// power loss.  Every sync passes the engine's fault seam (os_file.h), so a
// test can fail any of them.
//
// The share rule: a network file system may refuse fsync on a folder
// (EINVAL or EBADF).  Such a refusal is accepted, because there the server
// makes the folder's entries durable itself and the file syncs are what
// matters; any other error of a folder sync is an error.
#pragma once

#include <string>
#include <string_view>

#include "engine/status.h"

namespace kv::durable {

// Makes the entries of `folder` (a created, renamed or removed name) durable,
// with the share rule above.  "" is the current folder.
Status syncFolder(const std::string& folder);

// Makes the data of the existing file `path` durable.
Status syncFile(const std::string& path);

// Closes `fd`, reporting what close reports (a share may report a lost
// write only then).  The descriptor is closed whatever the answer.
Status closeChecked(int fd, const std::string& path);

// True when `path` is a regular file itself (lstat: a symbolic link is not,
// whatever it points to).
bool isRegularFile(const std::string& path);

// Copies the regular file `from` to `to` (replaced when it exists) and syncs
// the copy; the folder of `to` is not synced (a caller copying many files
// syncs it once).  A source that is not a regular file, a symbolic link
// included, is refused with kInvalid and nothing is written: the link is
// not followed even when it is planted between the look and the open.
Status copyFile(const std::string& from, const std::string& to);

// Renames `from` to `to` (replacing a file of that name) and syncs the
// folder of `to`, and that of `from` when it is another.
Status renameSynced(const std::string& from, const std::string& to);

// Writes `bytes` as the whole new content of `path`: into a temporary file
// beside it, synced, renamed over `path`, the folder synced.  A reader sees
// the old content or the new, never a part.
Status replaceFile(const std::string& path, std::string_view bytes);

}  // namespace kv::durable
