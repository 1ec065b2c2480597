// The run's globals in one object.
//
// Everything the program keeps for the whole run (the working date, the
// logged-in user, the settings strings, the company title, the temporary
// folder, the rights array, the data-group values, the decimal settings and
// the keys handed back by query windows) lives in one RuntimeContext.  The
// application makes one at start-up and hands it by reference to every form
// and procedure; tests make their own.  Nothing of it is a static global.
//
// Members keep the names the rest of the system knows them by (`_xToday`,
// `_xSysmark2`, `cQtydec` ...).  Text values hold stored Big5 bytes, as the
// tables do, unless a comment says otherwise: positions and widths count
// bytes, so a Chinese character takes two.
//
// The part that the settings file saves is the base SavedSettings, so the
// settings file reads and writes exactly those members and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/date.h"
#include "engine/status.h"

namespace kv::shell {

class MessageService;
class WindowRegistry;
class SettingsFile;
class RemoteConnections;

// Length of every settings string after normalisation.
inline constexpr int kMarkLength = 500;
// Positions 1..400 of strings 2 to 9 and 0 start as "0" on a fresh string.
inline constexpr int kMarkZeroFill = 400;
// Background colour of the forms when the settings give none (236, 233, 216).
inline constexpr int64_t kDefaultFormrgb = 14215660;

// The named variables of the settings file sysinit.ovl, with their starting
// values for a file that does not hold them (texts empty, the number 0).
struct SavedSettings {
  // The ten settings strings: 1, 2 ... 9 and the tenth, numbered 0.
  std::string _xSysmark, _xSysmark2, _xSysmark3, _xSysmark4, _xSysmark5, _xSysmark6, _xSysmark7,
      _xSysmark8, _xSysmark9, _xSysmark0;
  // Company title (widths 60, 70, 30, 30, 70, 70, 70, 70, 70).
  std::string _xTitle, _xAddress, _xTel, _xFax, _xMail, _xIp, _xEtitle, _xEaddress1, _xEaddress2;
  // Temporary folder as the settings hold it (may end in "\"); see temp_files.h.
  std::string _xTemppath;
  // Background colour of the forms as a number (0: not set).
  int64_t _xFormrgb = 0;
  // Folder list of the search path, separated by ";" or ",".
  std::string _xSyspath;
  // Single-password login (single_password.h): its mode ("1" on) and the
  // salted hash of its password; never the password itself.
  std::string _xPassmode;
  std::string _xPasshash;

  // The settings string of number n ('1' to '9' or '0'); nullptr for any
  // other character.
  std::string* sysmark(char n);
  const std::string* sysmark(char n) const;

  // `len` bytes of a settings string from the 1-based position `pos`; fewer
  // when the string ends first, empty when pos < 1, len < 1 or pos lies
  // beyond the end.  Never fails.  getNmark takes the string's number as a
  // one-character text "2" ... "9" or "0" (string 1 is read with getmark);
  // any other text reads as an empty string.
  std::string getmark(int pos, int len) const;
  std::string get2mark(int pos, int len) const;
  std::string getNmark(std::string_view n, int pos, int len) const;

  // Writes `value` into a settings string from position `pos` (1-based),
  // filling with blanks when the string is shorter than pos - 1; bytes beyond
  // position 500 are dropped.  A pos below 1 changes nothing.  setNmark also
  // takes "1" for string 1.
  void setmark(int pos, std::string_view value);
  void set2mark(int pos, std::string_view value);
  void setNmark(std::string_view n, int pos, std::string_view value);

  // Start-up normalisation: string 1 blank-padded or cut to 500; each other
  // string that is empty or all blanks becomes 400 "0", then every one is
  // blank-padded or cut to 500.
  void normaliseMarks();

  bool operator==(const SavedSettings&) const = default;
};

// The string numbers in the order the system lists them: 1 .. 9, 0.
inline constexpr std::array<char, 10> kMarkNumbers = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

// One element of the rights array: the logged-in user's rights string for a
// menu position, or nothing (the login filled none: the position is open).
using RightsCell = std::optional<std::string>;

struct RuntimeContext : SavedSettings {
  static constexpr int kRightsPads = 60;
  static constexpr int kRightsBars = 30;

  // Snapshots of the ten strings for chksysMark, in the order 1 .. 9, 0.
  std::array<std::string, 10> _ysysmark;

  // Folder the program was started in; stays the current folder of the run.
  // A native path (this is not a stored text).
  std::string startFolder;
  // Native folder of the temporary files, resolved from _xTemppath at
  // start-up (see temp_files.h); tempfile with "F" builds its paths in it.
  std::string tempFolder;
  // Files the run erases when it ends, however it ends (temp_files.h):
  // the reservations tempfile made and the exports handed to other programs.
  std::vector<std::string> tempAtRunEnd;
  // Folders searched, after the start folder, for files named without a
  // folder; set at start-up (see search_path.h).  Native paths.
  std::vector<std::string> searchPath;

  Date _xToday;                 // working date, fixed at start-up
  std::string _xTfile;          // scratch table name for report forms
  std::string _xAlias;          // bare name of the latest tempfile
  std::string _xNowuser;        // identity of the admitted login (empty until one)
  std::string _xNowpwd;         // always empty: the typed password is not kept
  int64_t _xConnectionid = 0;   // remote connection handle; 0: none
  // The connections behind the handles (remote_db.h); made on first use.
  mutable std::shared_ptr<RemoteConnections> remote;
  std::string _xVerno;          // version text for the caption and about box
  int _xnCostmark = 1;          // cost switch of the goods form
  std::string _xSysidkey;       // run key of the activity log
  std::string _xDtglist;        // data groups the user may see, comma-joined
  std::string _xNowdtgno;       // the user's own data group
  int _xDtgmark = 0;            // 1: the data-group restriction applies
  int _xCgmark = 0;             // 1: the user may change a record's data group
  std::string _xPuser;          // staff code of the logged-in user
  // Whether login and rights are in force for this run: position 40 as
  // start-up found it.  A change of the setting during the run applies at
  // the next start, so the run keeps the access it started with.  Unset in
  // a context that no start-up prepared; position 40 is then read as it
  // stands (see rightsInForce in settings_positions.h).
  std::optional<bool> rightsAtStart;
  std::string _xSethelp;        // help source in force before start-up

  // Keys handed back by query and browse windows.
  std::string cTradeno, cCtmno, cWayno;
  // Decimals (one character "0".."4") and input masks of quantities, unit
  // prices and amounts; set by each form from positions 241..243 as it loads
  // (see setDecimalGlobals).
  std::string cQtydec, cPridec, cAmodec, cQtypic, cPripic, cAmopic;

  // _xUr(pad, bar), 1-based as the menus number them.  Out-of-range
  // positions read as "no rights string" and are never written.
  const RightsCell& ur(int pad, int bar) const;
  void setUr(int pad, int bar, RightsCell rights);
  void clearUr();  // every element back to "no rights string"

  // The message service of the run (not owned; set by the application or a
  // test).  msgbox() shows through it; without one nothing is shown and the
  // result is 0.
  MessageService* messages = nullptr;
  int msgbox(std::string_view utf8Text) const;

  // How long one try of a table or record lock lasts before the retry
  // message is shown and the lock is tried again (table_access.h); -1: one
  // try without limit, so the message never shows.  Tests set a short try.
  int64_t lockTryMs = -1;

  // The windows of higher layers by name (not owned; filled by the
  // application); see window_registry.h.
  WindowRegistry* windows = nullptr;

  // The settings file of the run (not owned; set by start-up).  Every writer
  // of the settings changes them in memory and then calls saveSettings(),
  // which saves what it changed (settings_file.h).  Without a file the save
  // fails with kInvalid.
  SettingsFile* settingsFile = nullptr;
  kv::Status saveSettings();

  // Sets cQtydec, cPridec, cAmodec from positions 241..243 and the masks
  // cQtypic (13 wide), cPripic and cAmopic (14 wide) from them, as the data
  // and report forms do when they load.
  void setDecimalGlobals();

 private:
  std::array<RightsCell, kRightsPads * kRightsBars> ur_{};
};

}  // namespace kv::shell
