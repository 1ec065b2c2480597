// The reference list editors: one generic grid editor for the eighteen small
// lists (service categories, supplier categories, skin types, payment and
// delivery methods, time slots, handling and improvement states, customer
// sources, grades and member kinds, occupations, job titles, postal areas,
// staff, goods categories) and the phrase list, and the table of what each
// list has and does differently.
//
// Every list is edited as a whole: its edit view is opened with optimistic
// table buffering, the rows are changed in the grid, rows whose key is blank
// are dropped at the save, and one forced transaction writes the list (the
// grid command bar's save, framework/cmdmenu2_logic.h).  Rows are sent by
// record identity, so two rows with the same text or line number stay two
// rows.
//
// ListEditor holds the rules without widgets; ListEditorForm
// (list_editor_form.h) is the thin window over it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "framework/cmdmenu2_logic.h"
#include "framework/form_state.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Workspace;
struct ViewSpec;
}  // namespace kv

namespace kv::catalog {

// One grid column: its header (UTF-8, exactly as shown) and its field.
struct ListColumn {
  std::string_view header;
  std::string_view field;
};

// How the rows of a list are numbered.
enum class Numbering {
  kNone,         // code lists: no line number
  kLineNumbers,  // numeric `line_no`: a new row takes its grid position on
                 // entering the number cell; the save drops blank keys and
                 // renumbers 1..n in grid order
  kOrderText,    // `kind`: `line_no` is an order text typed by the user,
                 // never set or renumbered
  kPhraseNumbers,  // `phrase`: a blank `phraseno` becomes the row's grid
                   // position as five digits on entering the number cell;
                   // never renumbered
};

// What the forms that use a list store of the chosen entry.
enum class Stores { kText, kCode, kNothing };

struct ListMember {
  std::string_view form;         // form (and form set) name: "crbkind"
  std::string_view caption;      // window caption
  int pad = 0, bar = 0;          // menu position
  std::string_view menuCaption;  // the menu item's caption
  bool pictureMenu = false;      // also opened from a picture-menu area
  std::string_view database;     // "qz" or "yq"
  std::string_view view;         // edit view: "crbkind_v"
  std::vector<ListColumn> columns;
  std::string_view key;          // a blank key removes the row at the save
  Numbering numbering = Numbering::kNone;
  Stores stores = Stores::kText;
  std::string_view helpTopic;    // "CH07", "CH08" or empty (the help button does nothing)
  bool modal = false;
  bool adjustHidden = false;     // 調整 hidden (`kind`)
  bool mainWorkspace = false;    // works in the program's main workspace (`phrase`)

  // The object name of the grid's first column (`pbrowcolname`).
  std::string pbrowcolname() const;
  // `pbrowmark`: every column editable.
  std::string pbrowmark() const { return std::string(columns.size(), '1'); }
};

// The eighteen reference lists, in menu order of their forms' table.
std::span<const ListMember> listMembers();
// The phrase list.
const ListMember& phraseMember();
// A list (or the phrase list) by form name, any letter case; null when none.
const ListMember* findListMember(std::string_view form);
// The catalogue definition of a member's edit view; null when the data
// model has none.
const kv::ViewSpec* editViewOf(const ListMember& m);

// The largest line number a numeric field holds: 10^(integer digits) - 1
// (N(6,1): 9999, N(5,1): 999); -1 for a cursor without a numeric line_no.
int64_t lineCapacity(const kv::Cursor& c);
// The message that refuses a renumbering past that capacity.
std::string capacityMessage(int64_t capacity);

// The rules of one open list editor, without widgets.
//
// The command bar's logic is the window's (cmdmenu2's); the editor sets its
// list, its blank-row condition and its workspace, and runs its edit, save
// and undo.  The host is told to refresh after each row operation.
//
// Lifetime: the context, state, bar and host outlive the editor; the workspace
// given to open() outlives it too (a private workspace of the window, or the
// program's main workspace for the phrase list, where close() closes the
// view again).
class ListEditor {
 public:
  ListEditor(shell::RuntimeContext& ctx, framework::FormState& state, framework::GridBarLogic& bar,
             framework::GridBarHost& host, const ListMember& member);

  const ListMember& member() const { return member_; }
  framework::GridBarLogic& bar() { return bar_; }
  // The edit view's cursor; null before open() or after close().
  kv::Cursor* list() const;
  bool editing() const { return state_.pcondflag == framework::kEditing; }

  // Opens the edit view in `ws` with optimistic table buffering, selects it
  // and sets the command bar over it; the state is browsing (the window's
  // bar shows its browsing buttons from its creation).
  kv::Status open(kv::Workspace& ws);
  // Closes the edit view (dropping pending changes).
  void close();

  // 修改: the editing state.
  void edit();
  // The grid takes focus while editing: an empty list gets one blank row.
  kv::Result<bool> enterGrid();
  // The cursor arrives in the number cell of the current row: sets the
  // line number or phrase number of a row that has none (see Numbering).
  kv::Status enterNumberCell();

  // The row buttons; each does nothing while browsing.  Insert and copy are
  // refused with capacityMessage() when the renumbered list would not fit
  // the line-number field.
  kv::Status insertRow();
  // Room for one more row under the line capacity; else the refusal is
  // shown and returned (the widget's row buttons ask before they act).
  kv::Status checkRoom();
  kv::Status deleteRow();
  kv::Status copyRow();

  // 存檔: for line-numbered lists the blank-key rows are dropped and the
  // rest renumbered 1..n in grid order (refused with capacityMessage() when
  // they do not fit: the list stays in editing); then the command bar's
  // save.  Returns "COMMIT", "REVERT" or "ABORT".
  std::string save();
  // 還原: every change thrown away, the view run again, browsing.
  kv::Status undo();

 private:
  kv::Status refuse(int64_t capacity);
  // Insert and copy: one more row, refused past the line capacity.
  kv::Status addRow(kv::Status (*op)(kv::Cursor&));

  shell::RuntimeContext& ctx_;
  framework::FormState& state_;
  framework::GridBarHost& host_;
  const ListMember& member_;
  framework::GridBarLogic& bar_;
  kv::Workspace* ws_ = nullptr;
};

// Removes every row of `c` whose text field `field` is blank (empty or
// spaces only); leaves the cursor on its first row.
kv::Status removeBlankKeyRows(kv::Cursor& c, std::string_view field);

}  // namespace kv::catalog
