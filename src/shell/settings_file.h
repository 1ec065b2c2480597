// The settings file sysinit.ovl: the named variables of SavedSettings, read
// whole at start-up and written whole, atomically, by every writer.
//
// ---------------------------------------------------------------------------
// LAYOUT (version 1).  All numbers little-endian.
//
//   offset  size  field
//   0       8     signature "KVSYSINI"
//   8       2     layout version, 1
//   10      2     0 (reserved)
//   12      4     number of variables that follow
//   16      4     length of the variables part in bytes
//   20      4     CRC-32 (IEEE 802.3, as zlib computes it) of bytes 0..19
//                 followed by the variables part
//   24      ...   the variables, one after the other:
//                   1 byte   length n of the name (1..64)
//                   n bytes  the name, ASCII ("_xSysmark2"), any letter case
//                   1 byte   type: 'C' text, 'N' number, 'D' date, 'L' logical
//                   4 bytes  length m of the value
//                   m bytes  the value: C the stored bytes (Big5) as they are;
//                            N the number as decimal text ("14215660");
//                            D "yyyymmdd" (8 blanks when empty); L "T" or "F"
//
// A reader takes the variables it knows by name (any letter case) and type,
// ignores every other variable, and gives a known variable that is missing or
// of another type its starting value.  Nothing follows the variables part.
// ---------------------------------------------------------------------------
//
// Restoring:
//   - no file: starting values (outcome kMissing); the first save creates it.
//   - a file that does not begin with the signature was written in another
//     layout (by the program this one replaces): it is kept aside as
//     sysinit.ovl.old (or .old2, .old3 ... when that exists), the program
//     starts on starting values and says once that the settings must be set
//     again (kForeign).
//   - a file of ours that is cut short, fails its checksum or is otherwise
//     malformed (kDamaged), or has a later layout version (kNewerVersion):
//     start-up stops with the message, which says what to do.  Such a file
//     is never replaced by starting values, which would wipe the installation's
//     settings.
//
// Saving: under a short lock of sysinit.ovl.lck the writer re-reads the file,
// applies to it only what this run changed since its restore or last save
// (byte by byte for the settings strings, whole values for the others), and
// writes the result to a new file in the same folder that is synced and then
// renamed over sysinit.ovl, so a crash leaves the old file or the new one,
// never half of one.  Two workstations' saves therefore keep each other's
// changes; a position both changed keeps the later save's value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv::shell {

enum class SettingsOutcome { kRestored, kMissing, kForeign, kDamaged, kNewerVersion };

struct RestoreResult {
  SettingsOutcome outcome = SettingsOutcome::kMissing;
  // A letter-coded message for msgbox (UTF-8); empty for kRestored and
  // kMissing.
  std::string message;
  // kForeign: where the other layout's file was kept (empty when it could
  // not be moved; the message then says so).
  std::string keptAs;

  // False when start-up must stop (kDamaged, kNewerVersion).
  bool canStart() const { return outcome != SettingsOutcome::kDamaged && outcome != SettingsOutcome::kNewerVersion; }
};

// The bytes of a settings file holding `s` (layout above).
std::string encodeSettings(const SavedSettings& s);

// Decodes a file's bytes into `out` (starting values first).  kRestored,
// kForeign (no signature), kDamaged or kNewerVersion; `detail` says what is
// wrong.
SettingsOutcome decodeSettings(const std::string& bytes, SavedSettings& out, std::string* detail = nullptr);

class SettingsFile {
 public:
  // `path` is the settings file, normally <start folder>/sysinit.ovl.
  explicit SettingsFile(std::string path, int64_t lockWaitMs = 3000)
      : path_(std::move(path)), lockWaitMs_(lockWaitMs) {}

  const std::string& path() const { return path_; }

  // Restores the file into `s` (starting values for what it lacks) and
  // normalises the settings strings.  Never throws; see above for outcomes.
  // The values restored become the baseline the next save compares with.
  RestoreResult restore(SavedSettings& s);

  // Saves the changes of `s` since the baseline as described above; then
  // `s` becomes the baseline.  On failure the file on disk is unchanged.
  kv::Status save(const SavedSettings& s);

  const SavedSettings& baseline() const { return baseline_; }

 private:
  std::string path_;
  int64_t lockWaitMs_;
  SavedSettings baseline_;
};

// The text variable of the settings file named `name` (any letter case), or
// nullptr when the file holds no text variable of that name.
std::string* settingsTextVariable(SavedSettings& s, std::string_view name);
// The names of the settings file's variables, in the order they are
// written (the text variables, then the number _xFormrgb).
std::vector<std::string> settingsVariableNames();
inline constexpr std::string_view kFormrgbVariable = "_xFormrgb";

// CRC-32 (IEEE) of a byte string, as zlib's crc32 computes it.
uint32_t crc32(const std::string& bytes, uint32_t crc = 0);

}  // namespace kv::shell
