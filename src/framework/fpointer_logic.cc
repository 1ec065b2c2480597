#include "framework/fpointer_logic.h"

#include "framework/remote_data.h"

#include "engine/cursor.h"
#include "engine/predicate.h"
#include "engine/workspace.h"

namespace kv::framework {

SelectAgain::SelectAgain(Workspace* ws, Cursor* fallback) : ws_(ws) {
  Cursor* s = ws ? ws->selected() : nullptr;
  if (!s) s = fallback;
  if (s) alias_ = s->alias();
}

SelectAgain::~SelectAgain() {
  if (ws_ && !alias_.empty()) (void)ws_->select(alias_);
}

namespace {

NavResult failed(Status st) {
  NavResult r;
  r.status = std::move(st);
  return r;
}

}  // namespace

Cursor* NavigatorLogic::master() const {
  return ws_ && !config_.ptablename.empty() ? ws_->cursor(config_.ptablename) : nullptr;
}

Status NavigatorLogic::reloadDetails() {
  if (!config_.potom) return Status::Ok();
  Status first = Status::Ok();
  for (const std::string& name : config_.pitemtables) {
    if (name.empty()) continue;
    Cursor* d = ws_->cursor(name);
    if (!d) continue;
    Status st = d->refresh();
    if (st.ok()) st = d->goTop();
    if (!st.ok() && first.ok()) first = st;
  }
  return first;
}

NavResult NavigatorLogic::topOrEnd(bool top) {
  Cursor* m = master();
  if (!m) return failed(Status(Code::kInvalid, "瀏覽列的主資料表 " + config_.ptablename + " 沒有開啟"));
  SelectAgain keep(ws_, m);
  if (config_.pviewdbf) {
    if (Status st = m->requery(); !st.ok()) return failed(st);
  }
  Status st = top ? m->goTop() : m->goBottom();
  if (!st.ok()) return failed(st);
  NavResult r;
  if (m->eof() || m->bof()) {
    r.message = kNavNoRows;
    return r;
  }
  r.onoff = top ? 1 : 2;
  r.status = reloadDetails();
  r.moved = true;
  return r;
}

NavResult NavigatorLogic::remote(RemoteMove m) {
  NavResult r;
  r.status = config_.psqlview->move(m);
  r.moved = r.status.ok();
  r.onoff = 3;
  return r;
}

NavResult NavigatorLogic::top() { return config_.psqlview ? remote(RemoteMove::kTop) : topOrEnd(true); }
NavResult NavigatorLogic::end() { return config_.psqlview ? remote(RemoteMove::kEnd) : topOrEnd(false); }

Result<bool> NavigatorLogic::refind(Cursor* m) {
  if (!config_.pviewdbf || config_.pmainkey.empty() || !m->isView()) return !m->eof() && !m->bof();
  auto key = m->get(config_.pmainkey);
  if (!key.ok()) return key.status();
  KV_RETURN_IF_ERROR(m->requery());
  // The view is in key order: the first row at or after the key is the same
  // row, or the one after it when that row is gone.  The seek finds the row
  // itself through the order without reading the rows before it; only when
  // another user removed it meanwhile is the view searched for the next one.
  auto same = m->seek({key.value()}, true);
  if (!same.ok()) return same.status();
  if (same.value()) return true;
  return m->locate(Predicate::compare(config_.pmainkey, CompareOp::kGe, key.value()));
}

NavResult NavigatorLogic::back() { return config_.psqlview ? remote(RemoteMove::kBack) : step(-1); }
NavResult NavigatorLogic::next() { return config_.psqlview ? remote(RemoteMove::kNext) : step(1); }

NavResult NavigatorLogic::step(int direction) {
  Cursor* m = master();
  if (!m) return failed(Status(Code::kInvalid, "瀏覽列的主資料表 " + config_.ptablename + " 沒有開啟"));
  SelectAgain keep(ws_, m);
  auto found = refind(m);
  if (!found.ok()) return failed(found.status());
  NavResult r;
  if (direction < 0) {
    if (!found.value()) {
      r.message = kNavBackNoRows;
      return r;
    }
    if (Status st = m->skip(-1); !st.ok()) return failed(st);
    if (m->bof()) {
      r.beep = true;
      r.message = kNavAtFirst;
      if (Status st = m->goTop(); !st.ok()) return failed(st);
      r.onoff = 1;
    } else {
      r.onoff = 3;
    }
  } else {
    // Nothing at or after the remembered key: the view is empty, or the key
    // lay past its last row.  (Counting the rows would read the whole view.)
    if (!found.value()) {
      if (Status st = m->goTop(); !st.ok()) return failed(st);
      if (m->eof()) {
        r.beep = true;
        r.message = kNavNextNoRows;
        return r;
      }
    }
    if (found.value()) {
      if (Status st = m->skip(1); !st.ok()) return failed(st);
    }
    if (!found.value() || m->eof()) {
      r.beep = true;
      if (Status st = m->goBottom(); !st.ok()) return failed(st);
      r.message = kNavAtLast;
      r.onoff = 2;
    } else {
      r.onoff = 3;
    }
  }
  r.status = reloadDetails();
  r.moved = true;
  return r;
}

}  // namespace kv::framework
