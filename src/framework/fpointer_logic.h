// The record navigator's moves without widgets: first, back, next and last
// over a master cursor (a table in its current order, or a view filled anew
// before each move), with the details reloaded after every move.
//
// A move returns what the navigator must show: a beep, a message (already a
// msgbox text with its letter), the `onoffbtn` mode to apply, and whether the
// details were reloaded and the form is to be refreshed.
#pragma once

#include <array>
#include <string>

#include "engine/status.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::framework {

class RemoteForm;
enum class RemoteMove;

// Notes the cursor selected in a workspace (the fallback when none is) and
// selects it again when it goes out of scope, as the bars and the navigator
// do around each action.
class SelectAgain {
 public:
  SelectAgain(kv::Workspace* ws, kv::Cursor* fallback);
  ~SelectAgain();
  SelectAgain(const SelectAgain&) = delete;
  SelectAgain& operator=(const SelectAgain&) = delete;

 private:
  kv::Workspace* ws_;
  std::string alias_;
};

struct NavConfig {
  std::string ptablename;
  std::array<std::string, 10> pitemtables;  // pitemtable, pitemtable2 .. pitemtable9, pitemtablea
  bool potom = false;
  bool pviewdbf = false;
  std::string pmainkey = "ctmno";
  // `psqlview`: the remote-data mode (remote_data.h); when set, the buttons
  // ask the server for the key.  Not owned; no form of the system sets it.
  RemoteForm* psqlview = nullptr;
};

struct NavResult {
  bool beep = false;
  std::string message;  // msgbox text; empty: none
  int onoff = 0;        // onoffbtn mode: 1 at the first row, 2 at the last, 3 between; 0 none
  bool moved = false;   // the move ran to its end: details reloaded, form to refresh
  kv::Status status;    // an engine failure, if any
};

class NavigatorLogic {
 public:
  NavConfig& config() { return config_; }
  void setWorkspace(kv::Workspace* ws) { ws_ = ws; }

  NavResult top();
  NavResult end();
  NavResult back();
  NavResult next();

 private:
  kv::Cursor* master() const;
  NavResult topOrEnd(bool top);
  // A move over the server in the remote-data mode.
  NavResult remote(RemoteMove m);
  // Fills a view master anew and stands on the first row whose key is at or
  // after the current row's; false when none is.
  kv::Result<bool> refind(kv::Cursor* m);
  // Steps one row back (-1) or forward (1), for back and next.
  NavResult step(int direction);
  kv::Status reloadDetails();

  NavConfig config_;
  kv::Workspace* ws_ = nullptr;
};

// The messages of the navigator.
inline constexpr const char* kNavNoRows = "S檔內無任何資料";
inline constexpr const char* kNavBackNoRows = "S檔內無任何資料";
inline constexpr const char* kNavNextNoRows = "S無任何資料";
inline constexpr const char* kNavAtFirst = "S已最上一筆";
inline constexpr const char* kNavAtLast = "S已最後一筆";

}  // namespace kv::framework
