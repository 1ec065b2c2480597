/*
 * Carries out the data form's new, edit, save, undo and delete sequences on a master cursor and
 * its detail cursors, without touching widgets. The form's flags pcondflag and pnewflag hold the
 * mode between calls, and later steps depend on them: undo, for instance, picks its row by
 * pnewflag. Saves and deletes send the buffered rows inside one transaction, so master and details
 * are stored together or not at all. If psqlview is configured, storing and deleting are delegated
 * to it instead. The host is told of button sets, navigator states and refreshes as each sequence
 * moves on.
 */
#include "framework/cmdmenu_logic.h"

#include <cctype>

#include "engine/cursor.h"
#include "engine/predicate.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/fpointer_logic.h"
#include "framework/lookup_logic.h"
#include "framework/rights.h"
#include "shell/msgbox.h"
#include "framework/remote_data.h"

namespace kv::framework {

namespace {

const char* const kNoRows = "S檔內無任何資料";
const char* const kDeleteFailed = "S存檔不成功!請重存!";

bool tableBuffered(const Cursor* c) {
  return c->buffering() == Buffering::kOptimisticTable || c->buffering() == Buffering::kPessimisticTable;
}

// With table buffering several master rows may be pending, so all are sent or reverted; with row
// buffering only the current one can be.
Scope masterScope(const Cursor* c) { return tableBuffered(c) ? Scope::kAllRows : Scope::kCurrentRow; }

// Sends a cursor's buffered rows into the open transaction.  The table's
// cached records are dropped first, so that the send checks the rows as
// other workstations stored them and a conflict is laid at this cursor's
// door rather than found only by the commit.
Status sendRows(Cursor* c, Scope scope, bool force) {
  if (c->handle().table) c->handle().table->dropCache();
  return c->send(scope, force);
}

bool onRow(const Cursor* c) { return !c->eof() && !c->bof(); }

// A button is named by a letter in either case or by a digit. These letters are not the access
// keys: 'S' is search here and 'I' is save. An unknown character gives -1, which callers skip.
int buttonOfCode(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'N': case '1': return static_cast<int>(BarButton::kNew);
    case 'S': case '2': return static_cast<int>(BarButton::kSearch);
    case 'E': case '3': return static_cast<int>(BarButton::kEdit);
    case 'D': case '4': return static_cast<int>(BarButton::kDelete);
    case 'I': case '5': return static_cast<int>(BarButton::kSave);
    case 'A': case '6': return static_cast<int>(BarButton::kAbort);
    case 'P': case '7': return static_cast<int>(BarButton::kPrint);  // with kShow
    case 'C': case '8': return static_cast<int>(BarButton::kClose);
    default: return -1;
  }
}

// The letters overlap with those of the command bar but mean other things: 'N' is next and 'E' is
// end.
int navOfCode(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'T': case '1': return static_cast<int>(NavButton::kTop);
    case 'B': case '2': return static_cast<int>(NavButton::kBack);
    case 'N': case '3': return static_cast<int>(NavButton::kNext);
    case 'E': case '4': return static_cast<int>(NavButton::kEnd);
    default: return -1;
  }
}

// The word counts only when it stands alone, in any case: {"all"} matches, {"ALL", "N0"} does not.
bool isAll(const std::vector<std::string>& codes) {
  if (codes.size() != 1) return false;
  std::string s = codes[0];
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s == "ALL";
}

}  // namespace

const std::array<BarButtonInfo, kBarButtons>& barButtons() {
  static const std::array<BarButtonInfo, kBarButtons> kButtons = {{
      {BarButton::kNew, "newbtn", "新增", 'A', "新增", 2, true},
      {BarButton::kSearch, "seabtn", "查詢", 'R', "查詢", 3, true},
      {BarButton::kEdit, "editbtn", "修改", 'E', "修改", 4, true},
      {BarButton::kDelete, "delbtn", "刪除", 'D', "刪除", 5, true},
      {BarButton::kClose, "closebtn", "離開", 'C', "離開", 0, true},
      {BarButton::kSave, "savebtn", "存檔", 'S', "存檔", 0, false},
      {BarButton::kAbort, "abortbtn", "還原", 'U', "放棄", 0, false},
      {BarButton::kPrint, "prnbtn", "列印", 'P', "列印", 6, true},
      {BarButton::kShow, "showbtn", "調整", 'O', "劃面及報表調整功能", 7, true},
  }};
  return kButtons;
}

// Searches by value, so the table's order is free to follow the display. A value not found falls
// back to the first entry.
const BarButtonInfo& barButton(BarButton b) {
  for (const auto& i : barButtons())
    if (i.button == b) return i;
  return barButtons()[0];
}

const std::vector<std::string> kBrowsingSet = {"N1", "S1", "E1", "D1", "C1", "I0", "A0", "P1"};
const std::vector<std::string> kEnteringSet = {"N0", "S0", "E0", "D0", "C0", "I1", "A1", "P0"};
// For the time a callback or a delete runs: everything off, so no second command can be started
// from the bar.
const std::vector<std::string> kBusySet = {"N0", "S0", "E0", "D0", "C0", "I0", "A0", "P0"};

// Codes are applied in order, so a later one wins, and buttons not named keep their state. Any
// second character but '0' means on. From all enabled, {"P0", "I0"} switches off print, adjust and
// save.
BarEnables applyOnoffcmd(BarEnables enables, const std::vector<std::string>& codes) {
  const std::vector<std::string>& list = isAll(codes) ? kBrowsingSet : codes;
  for (const std::string& code : list) {
    // A code without its on/off digit is ignored, and code[1] below is then never read out of
    // range.
    if (code.size() < 2) continue;
    int b = buttonOfCode(code[0]);
    if (b < 0) continue;
    bool on = code[1] != '0';
    enables[static_cast<size_t>(b)] = on;
    if (b == static_cast<int>(BarButton::kPrint)) enables[static_cast<size_t>(BarButton::kShow)] = on;
  }
  return enables;
}

NavEnables applyOnoffpor(NavEnables enables, const std::vector<std::string>& codes) {
  static const std::vector<std::string> kAll = {"T1", "B1", "N1", "E1"};
  const std::vector<std::string>& list = isAll(codes) ? kAll : codes;
  for (const std::string& code : list) {
    if (code.size() < 2) continue;
    int b = navOfCode(code[0]);
    if (b < 0) continue;
    bool on = code[1] != '0';
    enables[static_cast<size_t>(b)] = on;
    // The codes can only switch kBrow on, as a side effect of another button: {"T0", "N1"} gives
    // top off, next on, brow on. {"T0"} alone leaves brow as it was.
    if (on) enables[static_cast<size_t>(NavButton::kBrow)] = true;
  }
  return enables;
}

// Eleven characters, the master first and then the ten detail slots. A stored master with a failed
// first detail gives 10111111111.
std::string failureMap(bool masterOk, const std::array<bool, 10>& detailsOk) {
  std::string map(1, masterOk ? '1' : '0');
  for (bool ok : detailsOk) map += ok ? '1' : '0';
  return map;
}

std::string saveFailedMessage(const std::string& map) { return "S存檔不成功!請檢查及重新輸入!(" + map + ")"; }

// ---- CommandBarLogic ---------------------------------------------------------

Cursor* CommandBarLogic::master() const {
  return ws_ && !config_.ptablename.empty() ? ws_->cursor(config_.ptablename) : nullptr;
}

// Names that are empty or have no open cursor are left out, so positions here need not match those
// in pitemtables.
std::vector<Cursor*> CommandBarLogic::details() const {
  std::vector<Cursor*> out;
  if (!ws_) return out;
  for (const std::string& name : config_.pitemtables)
    if (!name.empty())
      if (Cursor* c = ws_->cursor(name)) out.push_back(c);
  return out;
}

// Not a mere query: a denial also makes the host hide the button.
bool CommandBarLogic::allowed(BarButton b) {
  if (!rightDenied(ctx_, state_.puserright, barButton(b).right)) return true;
  host_.hideDenied(b);
  return false;
}

// One failing detail doesn't stop the others from being reloaded; the first error is the one
// returned.
Status CommandBarLogic::reloadDetails() {
  SelectAgain keep(ws_, master());
  Status first = Status::Ok();
  for (Cursor* d : details()) {
    Status st = d->refresh();
    if (st.ok()) st = d->goTop();
    if (!st.ok() && first.ok()) first = st;
  }
  return first;
}

// If the key is gone, for example deleted by another user, the cursor goes to the last row and the
// result is that move's status.
Status CommandBarLogic::toRowOfKey(Cursor* m, const Value& key) {
  auto found = m->locate(Predicate::equals(config_.pmainfield, key));
  if (!found.ok()) return found.status();
  if (!found.value()) return m->goBottom();
  return Status::Ok();
}

// The current row of the master as stored now: a table re-reads it in place,
// a view is filled anew and the row found again by its key.
Status CommandBarLogic::rereadCurrent(Cursor* m) {
  if (m->isView()) {
    auto key = m->get(config_.pmainfield);
    if (!key.ok()) return key.status();
    KV_RETURN_IF_ERROR(m->requery());
    return toRowOfKey(m, key.value());
  }
  // Taken before the refresh, which may move the cursor. Zero means there was no current record to
  // go back to.
  const uint32_t rec = m->recno();
  KV_RETURN_IF_ERROR(m->refresh());
  if (rec == 0) return Status::Ok();
  auto g = m->gotoRecord(rec);
  if (!g.ok()) return g.status();
  return g.value() ? Status::Ok() : m->goBottom();
}

Status CommandBarLogic::doNew() {
  if (!allowed(BarButton::kNew)) return Status::Ok();
  Cursor* m = master();
  if (!m) return Status(Code::kInvalid, "命令列的主資料表 " + config_.ptablename + " 沒有開啟");
  // The adding state is already in force while the row is appended, and is withdrawn if that
  // fails, so the form doesn't stay in adding without a new row.
  state_.pcondflag = kAdding;
  state_.pnewflag = true;
  Status st = m->append();
  if (!st.ok()) {
    state_.pcondflag = kBrowsing;
    state_.pnewflag = false;
    return st;
  }
  // An error here doesn't stop the form from entering the record: the row exists already, so the
  // steps below still run and the error is returned at the end.
  if (config_.potom && config_.pviewdbf) st = reloadDetails();
  host_.refreshForm();
  host_.setButtons(kEnteringSet);
  host_.navigatorOff();
  host_.focusKeyBox();
  return st;
}

Status CommandBarLogic::doEdit() {
  if (!allowed(BarButton::kEdit)) return Status::Ok();
  Cursor* m = master();
  if (!m) return Status(Code::kInvalid, "命令列的主資料表 " + config_.ptablename + " 沒有開啟");
  if (!onRow(m)) {
    // Nothing to edit: entering would leave the user typing into no row.
    ctx_.msgbox(kNoRows);
    // Ok, because the user has been told already; an error status would bring up a second message.
    return Status::Ok();
  }
  state_.pcondflag = kEditing;
  state_.pnewflag = false;
  host_.refreshForm();
  host_.setButtons(kEnteringSet);
  host_.navigatorOff();
  host_.focusKeyBox();
  return Status::Ok();
}

void CommandBarLogic::doSearch(const std::function<void()>& seekprg) {
  if (!allowed(BarButton::kSearch)) return;
  state_.pcondflag = kBrowsing;
  // The callback may run for long or open windows of its own, so the bar is shut until it returns.
  // Without a callback the bar just ends in the browsing set.
  state_.pnewflag = false;
  host_.setButtons(kBusySet);
  if (seekprg) seekprg();
  host_.setButtons(kBrowsingSet);
}

void CommandBarLogic::doPrint(const std::function<void()>& printprg) {
  if (!allowed(BarButton::kPrint)) return;
  state_.pcondflag = kBrowsing;
  state_.pnewflag = false;
  host_.setButtons(kBusySet);
  if (printprg) printprg();
  host_.setButtons(kBrowsingSet);
}

std::string CommandBarLogic::doSave() {
  saveOutcome_ = kOutcomeAbort;
  // This path opens no transaction here: psqlview stores the data and only its outcome is used.
  if (config_.psqlview) {
    config_.psqlview->config().pkillmark = config_.pkillmark;
    saveOutcome_ = config_.psqlview->save().outcome;
    if (saveOutcome_ != kOutcomeCommit) {
      // A failed save normally leaves the user entering. Only if the state has gone back to
      // browsing are the buttons and the navigator set to match.
      if (state_.pcondflag == kBrowsing) {
        host_.setButtons(kBrowsingSet);
        host_.navigator({"ALL"});
      }
      host_.refreshForm();
      return saveOutcome_;
    }
  }
  Cursor* m = master();
  if (!m && !config_.psqlview) return saveOutcome_;
  if (!config_.psqlview) {
    SelectAgain keep(ws_, m);
    bool masterOk = false;
    std::array<bool, 10> detailOk;
    // Slots without a table stay true, so they can't block the commit and show as 1 in the failure
    // map.
    detailOk.fill(true);
    bool committed = false;
    Value savedKey;
    // Read before the send, since the row may no longer be current afterwards; it is needed to
    // find the saved row again.
    if (auto k = m->get(config_.pmainfield); k.ok()) savedKey = k.value();
    if (ws_->begin().ok()) {
      // Every cursor is tried, also after one has failed, so that the map
      // tells each one's fate.  With details the commits are forced.
      masterOk = sendRows(m, masterScope(m), config_.potom).ok();
      if (config_.potom) {
        for (size_t i = 0; i < config_.pitemtables.size(); ++i) {
          if (config_.pitemtables[i].empty()) continue;
          Cursor* d = ws_->cursor(config_.pitemtables[i]);
          // A detail that is configured but not open counts as failed, so the master is never
          // committed without it. Slot i belongs to pitemtables[i]: with only the third table
          // failing, the map reads 11101111111.
          detailOk[i] = d ? sendRows(d, Scope::kAllRows, true).ok() : false;
        }
      }
      bool allOk = masterOk;
      for (bool ok : detailOk) allOk = allOk && ok;
      if (allOk) committed = ws_->commit().ok();  // a failed commit is rolled back already
    }
    if (!committed && ws_->inTransaction()) (void)ws_->rollback();
    // Called once the transaction is over and before any message box. saveNewKey releases its file
    // lock here, so other workstations don't wait while the user reads a message.
    if (config_.commitEnded) config_.commitEnded(committed);
    if (!committed) {
      // The row to show depends on pnewflag, so the flags are reset only after the cursor has been
      // placed: the last row after an addition, the re-read record after an edit.
      if (config_.revertFailedSave) {
        (void)revertAll(m, config_.potom);
        (void)(state_.pnewflag ? m->goBottom() : rereadCurrent(m));
        if (detailsOverViews()) (void)reloadDetails();
        state_.pcondflag = kBrowsing;
        state_.pnewflag = false;
        host_.setButtons(kBrowsingSet);
        host_.navigator({"ALL"});
        host_.refreshForm();
      }
      // Unless the form reverts a failed save, the user's entries stay in the
      // buffers and the window stays adding or editing, so the record can be
      // corrected and saved again, or undone.
      ctx_.msgbox(saveFailedMessage(failureMap(masterOk, detailOk)));
      saveOutcome_ = kOutcomeRevert;
      host_.refreshForm();
      return saveOutcome_;
    }
    if (m->eof() && m->isView() && !savedKey.isNull()) {
      // A view may not place a row it added itself once stored: find the
      // saved row again, so that it stays current as the user expects.
      if (m->requery().ok()) (void)toRowOfKey(m, savedKey);
    }
    if (detailsOverViews()) (void)reloadDetails();
    saveOutcome_ = kOutcomeCommit;
  }
  // A yes goes on in the same mode, with another new record after adding or the same one after
  // editing. It goes through the host's press, so the rights checks and a form's own action apply
  // again.
  if (ctx_.msgbox("Y存檔完畢!是否繼續") == shell::kYes) {
    if (state_.pcondflag == kAdding)
      host_.pressNew();
    else
      host_.pressEdit();
  } else {
    state_.pcondflag = kBrowsing;
    state_.pnewflag = false;
    host_.setButtons(kBrowsingSet);
    host_.navigator({"ALL"});
  }
  host_.refreshForm();
  return saveOutcome_;
}

// Details are reverted even if the master's revert failed; the first error is returned.
Status CommandBarLogic::revertAll(Cursor* m, bool withDetails) {
  Status first = m->revert(masterScope(m));
  if (withDetails)
    for (Cursor* d : details()) {
      Status st = d->revert(Scope::kAllRows);
      if (!st.ok() && first.ok()) first = st;
    }
  return first;
}

// Without an open master nothing changes, neither the state nor the buttons. Otherwise the buttons
// return to browsing even if the revert failed, and the status carries the error.
Status CommandBarLogic::doUndo() {
  Cursor* m = master();
  if (!m) return Status(Code::kInvalid, "命令列的主資料表 " + config_.ptablename + " 沒有開啟");
  SelectAgain keep(ws_, m);
  Status st = revertAll(m, config_.potom);
  // pnewflag is deliberately read below before anything clears it: it tells an undone addition
  // from an undone edit.
  state_.pcondflag = kAfterUndo;
  if (st.ok()) {
    // An added record is gone: show the last row.  An edited one is read
    // anew, so that a record another user changed meanwhile shows as stored
    // now and the user can enter the changes again from it.
    st = state_.pnewflag ? m->goBottom() : rereadCurrent(m);
  }
  if (detailsOverViews()) {
    Status d = reloadDetails();
    if (st.ok()) st = d;
  }
  host_.refreshForm();
  host_.setButtons(kBrowsingSet);
  host_.navigator({"ALL"});
  host_.focusKeyBox();
  return st;
}

std::string CommandBarLogic::doDelete() {
  if (!allowed(BarButton::kDelete)) return kOutcomeAbort;
  Cursor* m = master();
  state_.pcondflag = kDeleting;
  state_.pnewflag = false;
  saveOutcome_ = kOutcomeAbort;
  host_.setButtons(kBusySet);
  // The common way out once the bar is busy: each return after this point must go through it, or
  // the buttons would stay disabled.
  auto finish = [&] {
    host_.refreshForm();
    host_.setButtons(kBrowsingSet);
    return saveOutcome_;
  };
  if (config_.psqlview) {
    if (config_.pdelask && ctx_.msgbox("Y是否確定刪除?") != shell::kYes) return finish();
    config_.psqlview->config().pkillmark = config_.pkillmark;
    saveOutcome_ = config_.psqlview->remove().outcome;
    host_.navigator({"ALL"});
    return finish();
  }
  if (!m || !onRow(m)) {
    // An empty master: nothing is deleted and nothing is reported as stored.
    ctx_.msgbox(kNoRows);
    return finish();
  }
  if (config_.pdelask && ctx_.msgbox("Y是否確定刪除?") != shell::kYes) return finish();
  // A provisional value; both ends of the transaction below replace it.
  saveOutcome_ = kOutcomeDelete;
  SelectAgain keep(ws_, m);

  // Where to stand afterwards: the row after the deleted one, by record and
  // by key (a view is filled anew and the row found by its key).
  const uint32_t rec = m->recno();
  bool hasNext = false;
  uint32_t nextRec = 0;
  Value nextKey;
  // Looks one row ahead while the doomed row is still there, then goes back to it by record
  // number. Deleting row 7 of 5, 7, 9 notes 9 as the next; deleting 9 leaves hasNext false.
  Status st = m->skip(1);
  if (st.ok() && !m->eof()) {
    hasNext = true;
    nextRec = m->recno();
    if (auto k = m->get(config_.pmainfield); k.ok()) nextKey = k.value();
  }
  if (st.ok()) {
    auto back = m->gotoRecord(rec);
    // If the record can't be reached again, the status turns into an error and nothing is deleted,
    // since the cursor might stand on another row.
    st = back.ok() ? (back.value() ? Status::Ok() : Status(Code::kNotFound, "要刪除的資料已不存在")) : back.status();
  }

  bool ok = st.ok() && ws_->begin().ok();
  if (ok) {
    ok = m->deleteRow().ok();
    if (ok && config_.potom)
      for (Cursor* d : details()) {
        // Deletes whatever rows the detail cursor holds at this moment, so the details must
        // already be limited to the master's record.
        Status g = d->goTop();
        while (g.ok() && !d->eof()) {
          g = d->deleteRow();
          if (g.ok()) g = d->skip(1);
        }
        ok = ok && g.ok();
      }
    bool sent = sendRows(m, Scope::kCurrentRow, true).ok();
    // The send stands before && so that it runs for each detail even after a failure.
    if (config_.potom)
      for (Cursor* d : details()) sent = sendRows(d, Scope::kAllRows, true).ok() && sent;
    // The commit needs every deletion and every send to have succeeded; otherwise the transaction
    // stays open for the rollback below.
    ok = ok && sent && ws_->commit().ok();
  }
  if (!ok) {
    // The rollback undoes what reached the tables, the reverts what is still marked in the
    // buffers; both are needed, or a later save would send the deletions again.
    if (ws_->inTransaction()) (void)ws_->rollback();
    (void)m->revert(Scope::kCurrentRow);
    if (config_.potom)
      for (Cursor* d : details()) (void)d->revert(Scope::kAllRows);
    ctx_.msgbox(kDeleteFailed);
    saveOutcome_ = kOutcomeRevert;
    (void)m->goBottom();
    if (detailsOverViews()) (void)reloadDetails();
    return finish();
  }
  saveOutcome_ = kOutcomeCommit;
  if (!hasNext) {
    if (config_.pviewdbf && m->isView()) (void)m->requery();
    (void)m->goBottom();
    // The last row is gone and the new last one is current, so next and end are switched off while
    // top and back stay on.
    host_.navigator({"T1", "B1", "N0", "E0"});
  } else {
    // A refilled view is searched by key, because its record numbers may have changed. A table
    // keeps its numbers, so the noted one is used directly.
    if (config_.pviewdbf && m->isView()) {
      if (m->requery().ok()) (void)toRowOfKey(m, nextKey);
    } else {
      auto g = m->gotoRecord(nextRec);
      if (!g.ok() || !g.value()) (void)m->goBottom();
    }
    host_.navigator({"T1", "B1", "N1", "E1"});
  }
  if (detailsOverViews()) (void)reloadDetails();
  return finish();
}

// Stores a record only if its key is not yet taken, holding the table's file lock from the check
// until the save's transaction ends. Returns the key-exists message without calling save if a live
// record has the key. An empty string means that save was run, not that it committed; the caller
// learns that from the bar.
kv::Result<std::string> saveNewKey(BarConfig* bar, kv::Table& t, const kv::LockWait& wait, std::string_view keyField,
                                   std::string_view key, const std::function<void()>& save) {
  const int field = t.fieldIndex(keyField);
  if (field < 0) return Status(Code::kNotFound, "資料表 " + t.path() + " 沒有欄位 " + std::string(keyField));
  // The lock comes before the refresh and the scan. Taken later, it would let another workstation
  // add the same key between the check and the save.
  KV_RETURN_IF_ERROR(t.lockFile(wait));
  struct Release {
    kv::Table& t;
    // Record locks held meanwhile stay held: the release goes around them.
    void operator()() {
      // The test lets the release run twice: once from commitEnded and again, without effect, from
      // the destructor on return.
      if (t.fileLocked()) (void)t.unlockFile();
    }
    ~Release() { (*this)(); }
  } release{t};
  // Under the lock, so that the scan sees records other workstations have stored.
  KV_RETURN_IF_ERROR(t.refresh());
  // nextLive gives the next record after r and 0 at the end; starting from 0 covers the table from
  // its first record.
  for (uint32_t r = 0;;) {
    Result<uint32_t> next = t.nextLive(r);
    if (!next.ok()) return next.status();
    if ((r = *next) == 0) break;
    Result<std::string> rec = t.readRecord(r);
    if (!rec.ok()) return rec.status();
    Result<Value> v = t.get(*rec, field);
    if (!v.ok()) return v.status();
    if (v->kind() == Value::Kind::kText && text::equal(v->asText(), key)) return std::string(kMsgKeyExists);
  }
  // With no bar there is no commit signal, so the lock is held until this function returns, after
  // save has finished.
  if (!bar) {
    save();
    return std::string();
  }
  auto before = bar->commitEnded;
  // The hook refers to locals of this function, so it must not outlive the call; that is why the
  // former hook is put back below. The lock is released before the form's own hook runs.
  bar->commitEnded = [&release, &before](bool committed) {
    release();
    if (before) before(committed);
  };
  save();
  bar->commitEnded = before;
  return std::string();
}

}  // namespace kv::framework
