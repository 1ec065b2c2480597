/*
 * Runs the edit, save and undo sequences of a list editor on one buffered cursor, with no widgets
 * involved. Editing and browsing are two states kept in the form's flags, and each change of state
 * sets the flags first, then the buttons, then refreshes the form. A save purges blank rows, sends
 * the whole buffer inside a transaction and returns to browsing only once the commit has
 * succeeded.
 */
#include "framework/cmdmenu2_logic.h"

#include "engine/cursor.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/fpointer_logic.h"
#include "framework/rights.h"

namespace kv::framework {

// The entries must stay in enum order, because allowed() indexes this table by the enum value.
const std::array<GridBarButtonInfo, kGridBarButtons>& gridBarButtons() {
  static const std::array<GridBarButtonInfo, kGridBarButtons> kButtons = {{
      {GridBarButton::kSave, "savebtn", "存檔", 'S', 0, false},
      {GridBarButton::kAbort, "abortbtn", "還原", 'U', 0, false},
      {GridBarButton::kPrint, "prnbtn", "列印", 'P', 6, true},
      {GridBarButton::kClose, "closebtn", "離開", 'C', 0, true},
      {GridBarButton::kEdit, "editbtn", "修改", 'E', 4, true},
      {GridBarButton::kSearch, "seabtn", "查詢", 'R', 3, true},
      {GridBarButton::kShow, "showbtn", "調整", 'O', 7, true},
  }};
  return kButtons;
}

GridBarEnables gridBarSet(bool editing) {
  GridBarEnables e{};
  auto set = [&](GridBarButton b, bool on) { e[static_cast<size_t>(b)] = on; };
  set(GridBarButton::kSave, editing);
  set(GridBarButton::kAbort, editing);
  set(GridBarButton::kPrint, !editing);
  set(GridBarButton::kClose, !editing);
  set(GridBarButton::kEdit, !editing);
  set(GridBarButton::kSearch, !editing);
  set(GridBarButton::kShow, true);
  return e;
}

// The name is moved into the closure, so the condition outlives the caller's string. A field that
// can't be read or isn't text counts as not blank, which keeps its row from being deleted; a text
// of three spaces counts as blank.
RowCondition fieldBlank(std::string field) {
  return [field = std::move(field)](kv::Cursor& c) {
    auto v = c.get(field);
    return v.ok() && v->kind() == kv::Value::Kind::kText && kv::text::trim(v->asText()).empty();
  };
}

kv::Cursor* GridBarLogic::list() const { return ws_ ? ws_->cursor(config_.ptablename) : nullptr; }

bool GridBarLogic::allowed(GridBarButton b) const {
  return !rightDenied(ctx_, state_.puserright, gridBarButtons()[static_cast<size_t>(b)].right);
}

void GridBarLogic::doEdit() {
  if (!allowed(GridBarButton::kEdit)) return;
  state_.pcondflag = kEditing;
  state_.pnewflag = false;
  host_.setButtons(gridBarSet(true));
  host_.refreshForm();
}

void GridBarLogic::toBrowsing() {
  state_.pcondflag = kBrowsing;
  state_.pnewflag = false;
  host_.setButtons(gridBarSet(false));
  host_.refreshForm();
}

std::string GridBarLogic::doSave() {
  saveOutcome_ = kOutcomeAbort;
  kv::Cursor* v = list();
  if (!v) return saveOutcome_;
  bool committed = false;
  {
    SelectAgain keep(ws_, v);
    // The rows the form marks as blank go first.
    kv::Status st = v->goTop();
    while (st.ok() && !v->eof()) {
      // The skip follows a deletion too, since the cursor still stands on the deleted row. The
      // first error ends the loop, and the transaction is then not begun.
      if (config_.pdelkey && config_.pdelkey(*v)) st = v->deleteRow();
      if (st.ok()) st = v->skip(1);
    }
    if (st.ok() && ws_->begin().ok()) {
      if (v->handle().table) v->handle().table->dropCache();
      committed = v->send(kv::Scope::kAllRows, /*force=*/true).ok() && ws_->commit().ok();
      // The check avoids a second rollback where the failed commit has already ended the
      // transaction.
      if (!committed && ws_->inTransaction()) (void)ws_->rollback();
    }
    if (!committed) {
      saveOutcome_ = kOutcomeRevert;
      ctx_.msgbox(kMsgGridSaveFailed);
      (void)v->goTop();
      host_.refreshForm();  // still editing: the entries stay for another save or an undo
      return saveOutcome_;
    }
    saveOutcome_ = kOutcomeCommit;
    ctx_.msgbox(kMsgGridSaved);
    // Done only after the commit, so the view is refilled from the stored rows; a refill failure
    // doesn't change the outcome.
    if (config_.pviewdbf && v->isView()) (void)v->requery();
  }
  toBrowsing();
  return saveOutcome_;
}

kv::Status GridBarLogic::doUndo() {
  kv::Cursor* v = list();
  kv::Status st = v ? kv::Status::Ok() : kv::Status(kv::Code::kInvalid, "清單資料表 " + config_.ptablename + " 沒有開啟");
  if (v) {
    SelectAgain keep(ws_, v);
    st = v->revert(kv::Scope::kAllRows);
    if (st.ok() && config_.pviewdbf && v->isView()) st = v->requery();
    // A view is not moved here: with pviewdbf set it has just been refilled, otherwise it stays
    // where the revert left it.
    if (st.ok() && !v->isView()) st = v->goTop();
  }
  // Runs even when the list isn't open or the revert failed, so the user is never held in editing;
  // the caller learns of it from the status.
  toBrowsing();
  return st;
}

void GridBarLogic::doBrowse() { toBrowsing(); }

}  // namespace kv::framework
