// The grid-form command bar's rules without widgets: its seven buttons and
// their two sets, and the edit, save, undo, print and search sequences over
// the one table-buffered view a list editor edits.
//
// A failed save keeps the user's entries: the transaction is rolled back,
// but the rows stay in the view's buffer and the list stays in the editing
// state, so the user can correct the list and save again, or undo it (the
// command bar of the data forms does the same).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "framework/form_state.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::framework {

enum class GridBarButton { kSave, kAbort, kPrint, kClose, kEdit, kSearch, kShow };
inline constexpr int kGridBarButtons = 7;

struct GridBarButtonInfo {
  GridBarButton button;
  const char* name;     // member (object) name
  const char* caption;  // UTF-8
  char accessKey;
  int right;            // rights character; 0 none
  bool enabledAtCreation;
};
// In the group's order: savebtn abortbtn prnbtn closebtn editbtn seabtn showbtn.
const std::array<GridBarButtonInfo, kGridBarButtons>& gridBarButtons();

using GridBarEnables = std::array<bool, kGridBarButtons>;  // indexed by GridBarButton
// Browsing: edit, search, print, close, adjust; editing: save, undo, adjust.
GridBarEnables gridBarSet(bool editing);

inline constexpr const char* kMsgGridSaveFailed = "W存檔不成功!請重存!";
inline constexpr const char* kMsgGridSaved = "S存檔完畢!";

// `pdelkey`: the rows for which it holds are deleted before each save.
using RowCondition = std::function<bool(kv::Cursor&)>;
// The condition "the text field `field` of the row is blank".
RowCondition fieldBlank(std::string field);

struct GridBarConfig {
  std::string ptablename = "sales_v";
  bool pviewdbf = true;
  RowCondition pdelkey = fieldBlank("salesno");
};

class GridBarHost {
 public:
  virtual ~GridBarHost() = default;
  virtual void refreshForm() = 0;
  virtual void setButtons(const GridBarEnables& enables) = 0;
};

class GridBarLogic {
 public:
  GridBarLogic(shell::RuntimeContext& ctx, FormState& state, GridBarHost& host)
      : ctx_(ctx), state_(state), host_(host) {}

  GridBarConfig& config() { return config_; }
  void setWorkspace(kv::Workspace* ws) { ws_ = ws; }
  kv::Cursor* list() const;

  // The rights of the button allow it (always, without rights in force).
  bool allowed(GridBarButton b) const;

  void doEdit();
  // The outcome ("COMMIT", "REVERT"; "ABORT" when the list is not open),
  // also kept in saveOutcome().
  std::string doSave();
  kv::Status doUndo();
  // Print and search: back to browsing (the class has no other action).
  void doBrowse();

  const std::string& saveOutcome() const { return saveOutcome_; }

 private:
  void toBrowsing();

  shell::RuntimeContext& ctx_;
  FormState& state_;
  GridBarHost& host_;
  GridBarConfig config_;
  kv::Workspace* ws_ = nullptr;
  std::string saveOutcome_ = kOutcomeAbort;
};

}  // namespace kv::framework
