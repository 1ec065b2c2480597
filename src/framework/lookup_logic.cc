/*
 * Decides whether the code typed in a lookup field may stand, and builds the fixed-width results
 * of two pickers. leaveCheck settles the cases that need no table and otherwise calls the lookup
 * handed to it, so it can run without a workspace. lookupWay chooses the method from the field
 * class and settings; lookupCode carries it out, either by a tag on the form's own cursor or by
 * reading a scratch cursor row by row. Of the form's state only pfuture2 is changed.
 */
#include "framework/lookup_logic.h"

#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "framework/fpointer_logic.h"
#include "shell/settings_positions.h"
#include "shell/temp_files.h"

namespace kv::framework {

bool dtgListHas(std::string_view dtglist, std::string_view dtgno) {
  const std::string code = kv::text::trim(dtgno);
  if (code.empty()) return false;
  size_t start = 0;
  // The "<=" admits the empty place after a closing comma, where substr is still valid; one
  // further it would throw. In "G1,G10" the places start at 0 and 3, then start becomes 7, beyond
  // the size 6, and the loop ends.
  while (start <= dtglist.size()) {
    size_t comma = dtglist.find(',', start);
    if (comma == std::string_view::npos) comma = dtglist.size();
    if (kv::text::trim(dtglist.substr(start, comma - start)) == code) return true;
    start = comma + 1;
  }
  return false;
}

bool dataGroupPasses(const shell::RuntimeContext& ctx, std::string_view dtgno) {
  if (ctx._xDtgmark != 1) return true;
  // Tested before the list, so while the restriction is in force an empty list still passes a
  // blank code, but no other.
  if (kv::text::trim(dtgno).empty()) return true;
  return dtgListHas(ctx._xDtglist, dtgno);
}

// pquickseek has no say for bgetkey, and the query setting has none for fgetkey.
LookupWay lookupWay(FieldClass c, const LookupProps& p, const shell::RuntimeContext& ctx) {
  if (c == FieldClass::kBgetkey)
    return shell::is(ctx, shell::mark::kLookupByQuery, "1") ? LookupWay::kQueryPrefix : LookupWay::kIndexTrimmed;
  return p.pquickseek ? LookupWay::kIndexAsIs : LookupWay::kQueryWhole;
}

namespace {

kv::Result<bool> indexLookup(kv::Cursor* c, const LookupProps& p, int width, const std::string& value) {
  // A whole key: the value blank-padded to the key's width and found over
  // that whole width; a value longer than the key (blanks aside) is no key.
  if (kv::text::rtrim(value).size() > static_cast<size_t>(width)) {
    KV_RETURN_IF_ERROR(c->goBottom());
    // The bottom is the last row, so one more step is needed to stand past the end; an empty table
    // is there already.
    if (!c->eof()) KV_RETURN_IF_ERROR(c->skip(1));
    return false;
  }
  const std::string key = kv::text::pad(value, width);
  const std::string before = c->order();
  const bool other = kv::text::lower(before) != kv::text::lower(p.pshoworder);
  if (other) KV_RETURN_IF_ERROR(c->setOrder(p.pshoworder));
  auto found = c->seek({kv::Value::text(key)}, true);
  if (!found.ok()) return found.status();
  if (other) {
    // The seek used the field's tag; the cursor keeps the order the form
    // gave it, on the found row or past its end.
    const uint32_t rec = found.value() ? c->recno() : 0;
    // The order goes back first, then the row: a record number does not depend on the order, so it
    // leads back to the found row wherever setOrder left the cursor.
    KV_RETURN_IF_ERROR(c->setOrder(before));
    if (rec != 0) {
      auto back = c->gotoRecord(rec);
      if (!back.ok()) return back.status();
    } else {
      KV_RETURN_IF_ERROR(c->goBottom());
      if (!c->eof()) KV_RETURN_IF_ERROR(c->skip(1));
    }
  }
  return found.value();
}

kv::Result<bool> queryLookup(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor* c, int keyField, int width,
                             const std::string& value, bool whole) {
  shell::ScratchCursor scratch(ctx, ws, c->handle().path);
  if (!scratch.status().ok()) return scratch.status();
  kv::Cursor* q = scratch.cursor();
  // Resolved again by name, because keyField is a position in the caller's cursor, not in the
  // scratch one.
  const int key = q->fieldIndex(c->fields()[static_cast<size_t>(keyField)].name);
  if (key < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + c->handle().name + " 沒有鍵值欄位 " +
                                                                c->fields()[static_cast<size_t>(keyField)].name);
  const std::string operand = whole ? kv::text::pad(value, width) : value;
  KV_RETURN_IF_ERROR(q->goTop());
  while (!q->eof()) {
    auto k = q->get(key);
    if (!k.ok()) return k.status();
    if (k->kind() == kv::Value::Kind::kText) {
      const std::string& s = k->asText();
      // With width 6, "A1" compared whole becomes "A1    " and does not match "A12"; compared as a
      // prefix it does. The first match ends the reading.
      if (whole ? kv::text::equal(s, operand) : kv::text::prefixEqual(s, operand)) return true;
    }
    KV_RETURN_IF_ERROR(q->skip(1));
  }
  return false;
}

}  // namespace

kv::Result<bool> lookupCode(shell::RuntimeContext& ctx, kv::Workspace& ws, const LookupProps& p, LookupWay way,
                            const std::string& value) {
  kv::Cursor* c = ws.cursor(p.pshowselect);
  if (!c) return kv::Status(kv::Code::kNotFound, "查詢資料表 " + p.pshowselect + " 沒有開啟");
  SelectAgain keep(&ws, nullptr);
  const int keyField = c->fieldIndex(kv::text::lower(kv::text::trim(p.pshowkey)));
  if (keyField < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + p.pshowselect + " 沒有欄位 " + p.pshowkey);
  const int width = c->fields()[static_cast<size_t>(keyField)].width;
  switch (way) {
    // Only this way drops leading blanks: " A1" seeks "A1", while the as-is way keeps the blank in
    // the key.
    case LookupWay::kIndexTrimmed: return indexLookup(c, p, width, kv::text::trim(value));
    case LookupWay::kIndexAsIs: return indexLookup(c, p, width, value);
    case LookupWay::kQueryPrefix: return queryLookup(ctx, ws, c, keyField, width, value, false);
    // A value too long is cut, not turned away: with width 4, "ABCDE" finds "ABCD", where the
    // index ways answer not found.
    case LookupWay::kQueryWhole: return queryLookup(ctx, ws, c, keyField, width, value, true);
  }
  return false;
}

LeaveResult leaveCheck(FormState& state, const LookupProps& p, const std::optional<std::string>& value,
                       const std::function<kv::Result<bool>()>& lookup) {
  LeaveResult r;
  if (state.pfuture2 == kWindowsMark) {
    // Cleared on use, so one mark excuses a single leave and the next one is checked.
    state.pfuture2.clear();
    return r;
  }
  if (state.pcondflag == kAfterUndo) return r;
  if (!value) return r;
  if (kv::text::trim(*value).empty()) return r;
  r.lookedUp = true;
  auto found = lookup();
  if (!found.ok()) {
    r.verdict = LeaveVerdict::kLookupFailed;
    r.message = "W" + found.status().message();
    return r;
  }
  // For a new key the outcomes are reversed: found is the refusal and not found the acceptance,
  // without asking pexitcond.
  const bool newKey = p.pmainkey && state.pcondflag == kAdding;
  if (found.value()) {
    if (newKey) {
      r.verdict = LeaveVerdict::kKeyExists;
      r.message = kMsgKeyExists;
    }
    return r;
  }
  if (newKey) return r;
  // Calling an unset std::function throws, hence the first test.
  if (p.pexitcond && p.pexitcond()) return r;
  r.verdict = LeaveVerdict::kNotInTable;
  r.message = kMsgNotInTable;
  return r;
}

std::string city1Result(std::string_view name, std::string_view serno, std::string_view areano) {
  // The parts start at bytes 0, 16 and 21, so a reader can cut them out by position even when one
  // is blank.
  return kv::text::pad(name, 16) + kv::text::pad(serno, 5) + kv::text::pad(areano, 3);
}

std::string phraseResult(std::string_view phrasename) { return kv::text::pad(phrasename, kPhraseWidth); }

}  // namespace kv::framework
