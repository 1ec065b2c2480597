// The command bar's rules without widgets: its buttons and button sets, the
// `onoffcmd` and `onoffpor` codes, and the new, edit, save, undo and delete
// sequences over a master cursor and up to ten detail cursors.
//
// CommandBarLogic works on the cursors named by its properties in one
// workspace and on the window's FormState; whatever it needs of the window
// (refresh, button sets, navigator, focus, the form's own new and edit
// buttons, hiding a denied button) it asks of a BarHost.  Messages go through
// the run's message service (ctx.msgbox).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/os_file.h"
#include "engine/status.h"
#include "engine/value.h"
#include "framework/form_state.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Table;
class Workspace;
}  // namespace kv

namespace kv::framework {

class RemoteForm;

// ---- Buttons -----------------------------------------------------------------

enum class BarButton { kNew, kSearch, kEdit, kDelete, kClose, kSave, kAbort, kPrint, kShow };
inline constexpr int kBarButtons = 9;

struct BarButtonInfo {
  BarButton button;
  const char* name;     // member (object) name
  const char* caption;  // UTF-8, without the access key
  char accessKey;
  const char* tooltip;  // UTF-8
  int right;            // rights character; 0 none
  bool enabledAtCreation;
};
// In the bar's order: newbtn seabtn editbtn delbtn closebtn savebtn abortbtn prnbtn showbtn.
const std::array<BarButtonInfo, kBarButtons>& barButtons();
const BarButtonInfo& barButton(BarButton b);

using BarEnables = std::array<bool, kBarButtons>;  // indexed by BarButton

// The three sets the bar takes.
extern const std::vector<std::string> kBrowsingSet;  // N1 S1 E1 D1 C1 I0 A0 P1
extern const std::vector<std::string> kEnteringSet;  // N0 S0 E0 D0 C0 I1 A1 P0
extern const std::vector<std::string> kBusySet;      // all eight 0

// Applies `onoffcmd` codes to `enables`: "ALL" alone stands for the browsing
// set; each code's first character names the button ("N"/"1" new, "S"/"2"
// search, "E"/"3" edit, "D"/"4" delete, "I"/"5" save, "A"/"6" undo,
// "P"/"7" print and adjust together, "C"/"8" close; either letter case), its
// second character "0" disables, anything else enables.  Codes apply in
// order; codes naming no button, or shorter than two characters, are skipped.
BarEnables applyOnoffcmd(BarEnables enables, const std::vector<std::string>& codes);

enum class NavButton { kTop, kBack, kNext, kEnd, kBrow };
inline constexpr int kNavButtons = 5;
using NavEnables = std::array<bool, kNavButtons>;

// Applies `onoffpor` codes: "ALL" stands for T1 B1 N1 E1; "T"/"1" top,
// "B"/"2" back, "N"/"3" next, "E"/"4" end; "0" disables, anything else
// enables, and every enabling code also enables the browse button.
NavEnables applyOnoffpor(NavEnables enables, const std::vector<std::string>& codes);

// ---- The failure map ---------------------------------------------------------

// Eleven characters: the master, then the ten detail cursors in order; "0"
// where the commit failed, "1" where it succeeded or there is no cursor.
std::string failureMap(bool masterOk, const std::array<bool, 10>& detailsOk);
// "S存檔不成功!請檢查及重新輸入!(" + map + ")"
std::string saveFailedMessage(const std::string& map);

// ---- The window as the bar sees it -------------------------------------------

class BarHost {
 public:
  virtual ~BarHost() = default;
  virtual void refreshForm() = 0;
  virtual void setButtons(const std::vector<std::string>& onoffcmdCodes) = 0;
  // The navigator named by the form set's `ppointer`; nothing when none.
  virtual void navigator(const std::vector<std::string>& onoffporCodes) = 0;
  virtual void navigatorOff() = 0;  // every button, the browse button too
  virtual void focusKeyBox() = 0;   // the box named by `pgetkey`
  // Press the form's own new or edit button, with the form's additions.
  virtual void pressNew() = 0;
  virtual void pressEdit() = 0;
  // A rights check denied the button: make it invisible and disabled for good.
  virtual void hideDenied(BarButton b) = 0;
};

// ---- The bar's sequences -----------------------------------------------------

struct BarConfig {
  std::string ptablename;                 // master alias
  std::array<std::string, 10> pitemtables;  // pitemtable, pitemtable2 .. pitemtable9, pitemtablea
  bool potom = false;
  bool pviewdbf = false;
  std::string pmainfield = "tradeno";
  bool pdelask = true;
  bool pkillmark = true;  // acts only over a remote database; kept for the forms that set it
  // `psqlview`: the remote-data mode (remote_data.h); when set, save and
  // delete run over the server in its transaction.  Not owned; no form of
  // the system sets it.
  RemoteForm* psqlview = nullptr;
  // Called once the save's commit has ended (true: committed; false: rolled
  // back), before the save shows any message: a form that took a lock for
  // its save releases it here, so that no lock is held while a question
  // waits for the user.
  std::function<void(bool committed)> commitEnded;
  // A failed save reverts the record (and its details) and shows it as
  // stored now, in the browsing state, instead of keeping the refused
  // entries: a save refused by another workstation's change would fail again
  // with every retry.
  bool revertFailedSave = false;
};

// The save of a row under a key no other row of `t` may hold (a new user's
// identity, a new case's number).  The file lock of `t` is taken, waiting by
// `wait` (a form passes its workspace's wait, which says "目前檔案被鎖定,請重試"
// between tries), the stored rows are read again under it, and a key held by
// a stored row (`keyField` equal to `key`, letter case counting, trailing
// blanks not) is refused with nothing saved.  Otherwise `save` runs with the
// lock held, so that no other workstation's commit comes between the check
// and this one.  With `bar` (the bar whose save `save` runs) the lock is
// released as soon as the commit has ended, before the save shows any
// message; in any case it is released at the end.  Returns the refusal to
// show ("W此編號已存在檔內"), empty when `save` ran.
kv::Result<std::string> saveNewKey(BarConfig* bar, kv::Table& t, const kv::LockWait& wait, std::string_view keyField,
                                   std::string_view key, const std::function<void()>& save);

class CommandBarLogic {
 public:
  CommandBarLogic(shell::RuntimeContext& ctx, FormState& state, BarHost& host)
      : ctx_(ctx), state_(state), host_(host) {}

  BarConfig& config() { return config_; }
  const BarConfig& config() const { return config_; }
  void setWorkspace(kv::Workspace* ws) { ws_ = ws; }
  kv::Workspace* workspace() const { return ws_; }

  // The rights check of a gated button, run by every path that presses it:
  // false (and the button hidden through the host) when the rights deny it.
  bool allowed(BarButton b);

  // Each action checks the button's right first and does nothing when it is
  // denied.  Engine failures that end an action are returned; the user has
  // already been told where the sequence says so.
  kv::Status doNew();
  kv::Status doEdit();
  // Search and print as the class has them: busy set, the hook, browsing set.
  void doSearch(const std::function<void()>& seekprg);
  void doPrint(const std::function<void()>& printprg);
  // Save: the outcome ("COMMIT" or "REVERT"; "ABORT" when no commit was
  // tried) is returned and kept in saveOutcome().
  std::string doSave();
  kv::Status doUndo();
  std::string doDelete();

  // The outcome of the latest save or delete (what the caller logs).
  const std::string& saveOutcome() const { return saveOutcome_; }

  // The cursors named by the properties (null when not open).
  kv::Cursor* master() const;
  std::vector<kv::Cursor*> details() const;  // the named ones, in order
  bool detailsOverViews() const { return config_.potom && config_.pviewdbf; }

 private:
  kv::Status reloadDetails();
  kv::Status revertAll(kv::Cursor* master, bool details);
  kv::Status rereadCurrent(kv::Cursor* master);
  kv::Status toRowOfKey(kv::Cursor* master, const kv::Value& key);

  shell::RuntimeContext& ctx_;
  FormState& state_;
  BarHost& host_;
  BarConfig config_;
  kv::Workspace* ws_ = nullptr;
  std::string saveOutcome_ = kOutcomeAbort;
};

}  // namespace kv::framework
