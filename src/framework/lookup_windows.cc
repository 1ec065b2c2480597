/*
 * Describes each lookup window as data and runs any of them through one class, LookupList. open()
 * takes the caller's cursor or opens a view in the caller's workspace, and fetch() copies its rows
 * into text cells batch by batch; pick() or quit() then sets pkeyvalue, and close() restores the
 * caller's selection. Windows on catalogue views need setLookupViews to have been called before
 * open(). The list and its caller share the workspace, so code that opens or selects something
 * here has to put the selection back.
 */
#include "framework/lookup_windows.h"

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/index_lookup.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/lookup_logic.h"
#include "shell/format_helpers.h"
#include "shell/lookups.h"
#include "shell/msgbox.h"
#include "shell/settings_positions.h"
#include "shell/temp_files.h"

namespace kv::framework {

namespace {

// The customer-source list has no lookup view in the data model; seekctmsource
// reads the table through this read-only view of its own, on the same
// contract as the others (the sources from the start key, by `csno`).
const kv::ViewSpec& ctmsourceView() {
  // Built once at first use and kept for the whole run, so the pointer findViewSpec hands out
  // stays valid.
  static const kv::ViewSpec v = [] {
    kv::ViewSpec s;
    s.name = "ctmsource_sv";
    s.database = "qz";
    s.table = "ctmsource";
    s.fields = {{"csno"}, {"csname"}};
    s.filter = {{"csno", kv::CompareOp::kGe, kv::OperandKind::kParameter, "pkeyvalue"}};
    s.order = {"csno"};
    return s;
  }();
  return v;
}

// A local static exists from its first use, so setLookupViews does not depend on the order in
// which global objects are built. Until then the resolver is empty, and findViewSpec treats that
// as an unknown view.
ViewResolver& resolverSlot() {
  static ViewResolver r;
  return r;
}

const kv::ViewSpec* findViewSpec(std::string_view name) {
  // Answered before the resolver is asked, so this window works without a catalogue, and a
  // catalogue view of the same name would not be used.
  if (kv::text::lower(name) == "ctmsource_sv") return &ctmsourceView();
  const ViewResolver& r = resolverSlot();
  return r ? r(name) : nullptr;
}

}  // namespace

// The resolver is asked at each open(), so replacing it affects later windows and not lists
// already open.
void setLookupViews(ViewResolver resolver) { resolverSlot() = std::move(resolver); }
const ViewResolver& lookupViews() { return resolverSlot(); }

// The list is constant and lives to the end of the program; LookupList keeps only a reference to
// its spec, and lookupWindowSpec returns pointers into this vector.
const std::vector<LookupWindowSpec>& lookupWindowSpecs() {
  using C = LookupColumn;
  static const std::vector<LookupWindowSpec> kSpecs = [] {
    std::vector<LookupWindowSpec> s;
    auto add = [&](LookupWindowSpec w) { s.push_back(std::move(w)); };
    {
      LookupWindowSpec w{"seekqzctm", "客戶查詢視窗"};
      w.view = "qzctm_sv";
      // The first column is more than layout: pick() returns cell 0 as the key and the data-group
      // check looks the customer up by it. Any new column belongs after it.
      w.columns = {C{"客戶代號", "ctmno"},   C{"客  戶  名  稱", "ctmname"}, C{"電話", "tel1"},
                   C{"行動", "motel2"},      C{"地址", "addressc"},          C{"群組", "dtgno"},
                   C{"處理人員", "salesno", nullptr, "sales", "salesno", "salesname"}};
      w.centred = true;
      w.dataGroupCheck = true;
      add(w);
    }
    {
      LookupWindowSpec w{"seekqzcrm", "客服記錄查詢視窗"};
      w.view = "qzcrm_sv";
      // ctmno and supkindno can each feed a name column: the row holds the code, and the name
      // comes from the caller's open qzctm or supkind.
      w.columns = {C{"服務單號", "tradeno"},
                   C{"服務日期", "tradedate"},
                   C{"客戶代號", "ctmno"},
                   C{"客戶名稱", "ctmno", nullptr, "qzctm", "ctmno", "ctmname"},
                   C{"廠商類別", "supkindno", nullptr, "supkind", "supkindno", "skindname"},
                   C{"大分類", "bkindno"},
                   C{"中分類", "mkindno"},
                   C{"細分類", "skindno"}};
      w.centred = true;
      add(w);
    }
    {
      LookupWindowSpec w{"seekgood", "貨品查詢視窗"};
      w.view = "goods_sv";
      w.columns = {C{"貨品代號", "goodno"}, C{"貨品名稱／貨品規格", "goodname", "spec"}, C{"單位", "unit"},
                   C{"目前庫存量", "quantity"}};
      // The caller's table stays the current one while this window is open; the list reads through
      // its own cursor pointer and does not need the selection.
      w.selectsView = false;
      add(w);
    }
    {
      LookupWindowSpec w{"seekcrbkind", "大分類資料瀏覽"};
      w.view = "crbkind_sv";
      // The result is the text in bkindno; line_no is only shown. The two windows below follow the
      // same pattern.
      w.columns = {C{"大分類", "bkindno"}, C{"編號", "line_no"}};
      w.centred = true;
      add(w);
    }
    {
      LookupWindowSpec w{"seekcrmkind", "中分類資料瀏覽"};
      w.view = "crmkind_sv";
      w.columns = {C{"中分類", "mkindno"}, C{"編號", "line_no"}};
      w.centred = true;
      add(w);
    }
    {
      LookupWindowSpec w{"seekcrskind", "小分類資料瀏覽"};
      w.view = "crskind_sv";
      w.columns = {C{"小分類", "skindno"}, C{"編號", "line_no"}};
      w.centred = true;
      add(w);
    }
    {
      LookupWindowSpec w{"seekcity1", "縣市資料瀏覽"};
      // Nothing is opened for this window, so openedAlias_ stays empty and close() leaves the
      // caller's table open.
      w.source = LookupSource::kCallerCursor;
      w.columns = {C{"縣市名稱", "name"}, C{"編號", "serno"}};
      w.centred = true;
      w.selectsView = false;
      // The result also needs areano, which is not among the shown columns; readRow takes it from
      // the row separately.
      w.result = LookupResult::kCity1;
      add(w);
    }
    {
      LookupWindowSpec w{"seeksales", "業務選擇視窗"};
      w.view = "sales_sv";
      w.columns = {C{"業務代號", "salesno"}, C{"業務名稱", "salesname"}};
      add(w);
    }
    {
      LookupWindowSpec w{"seekwkway", "參考客服資料查詢視窗"};
      w.view = "wkway_sv";
      w.columns = {C{"序      號", "wayno"},
                   C{"廠商類別", "supkindno"},
                   C{"類別名稱", "supkindno", nullptr, "supkind", "supkindno", "skindname"},
                   C{"標題", "wkmain"},
                   C{"大分類", "bkindno"},
                   C{"中分類", "mkindno"},
                   C{"細分類", "skindno"}};
      // Skips the first unfiltered read, so the view is queried once, from the start key.
      w.filledAtLoad = false;
      add(w);
    }
    {
      LookupWindowSpec w{"seeksupkind", "廠商類別選擇視窗"};
      w.view = "supkind_sv";
      w.columns = {C{"類別代號", "supkindno"}, C{"類別名稱", "skindname"}};
      add(w);
    }
    {
      LookupWindowSpec w{"seekctmgrade", "客戶等級選擇視窗"};
      w.view = "ctmgrade_sv";
      w.columns = {C{"等級代號", "gradeno"}, C{"等級名稱", "gradename"}};
      add(w);
    }
    {
      LookupWindowSpec w{"seekuser", "使用者密碼選擇視窗"};
      w.view = "usermark_sv";
      w.columns = {C{"使用識別碼", "logno"}, C{"名稱", "logname"}};
      add(w);
    }
    {
      LookupWindowSpec w{"seekphra", "片語選擇視窗"};
      w.view = "phrase_sv";
      // The text stands before its number because the result is made from cell 0.
      w.columns = {C{"片  語  內  容", "phrasename"}, C{"代號", "phraseno"}};
      w.noStartFilter = true;
      w.result = LookupResult::kPhrase;
      add(w);
    }
    {
      LookupWindowSpec w{"seekctm", "客戶查詢視窗"};
      w.view = "ctm_sv";
      w.columns = {C{"客戶代號", "ctmno"}, C{"客  戶  名  稱", "ctmname"}, C{"*", "outside"}};
      w.filledAtLoad = false;
      w.selectsView = false;
      add(w);
    }
    {
      LookupWindowSpec w{"seekdtg", "資料群組查詢視窗"};
      w.view = "dtg_sv";
      w.columns = {C{"資料群組代號", "dtgno"}, C{"群組名稱", "dtgname"}};
      add(w);
    }
    {
      LookupWindowSpec w{"seeksup", "廠商查詢視窗"};
      w.view = "sup_sv";
      w.columns = {C{"廠商代號", "supno"}, C{"廠商名稱", "supname"}};
      w.filledAtLoad = false;
      add(w);
    }
    {
      LookupWindowSpec w{"seekctmsource", "客戶來源選擇視窗"};
      // The source stays kView: findViewSpec supplies this view from the definition above, and
      // open() treats it like the others.
      w.view = "ctmsource_sv";
      w.columns = {C{"來源代號", "csno"}, C{"來源名稱", "csname"}};
      w.filledAtLoad = false;
      add(w);
    }
    return s;
  }();
  return kSpecs;
}

const LookupWindowSpec* lookupWindowSpec(std::string_view name) {
  // Only the argument is lowered, so the names in the list have to be written in lower case to be
  // found.
  const std::string n = kv::text::lower(kv::text::trim(name));
  for (const LookupWindowSpec& s : lookupWindowSpecs())
    if (n == s.name) return &s;
  return nullptr;
}

std::string cellText(const shell::RuntimeContext& ctx, const kv::Value& v) {
  switch (v.kind()) {
    case kv::Value::Kind::kText: return v.asText();
    case kv::Value::Kind::kDecimal: return v.asDecimal().toString();
    case kv::Value::Kind::kInt: return std::to_string(v.asInt());
    case kv::Value::Kind::kBool: return v.asBool() ? ".T." : ".F.";
    case kv::Value::Kind::kDate:
      // The date order is read at each call; rows already copied keep the text they were given.
      return shell::dateText(v.asDate(), shell::dateOrderOf(shell::read(ctx, shell::mark::kDateOrder)));
    case kv::Value::Kind::kNull: return {};
    default: return v.toString();
  }
}

LookupList::LookupList(shell::RuntimeContext& ctx, kv::Workspace& ws, const LookupWindowSpec& spec)
    : ctx_(ctx), ws_(ws), spec_(spec) {}

LookupList::~LookupList() { close(); }

// An early return leaves the object as far as it got; close(), at the latest from the destructor,
// undoes what was opened.
kv::Status LookupList::open(const std::string& startKey) {
  pkeyvalue_ = startKey;
  // Noted before the view is opened, so close() can return to this table whatever is selected in
  // between.
  if (ws_.selected()) callerAlias_ = ws_.selected()->alias();
  if (spec_.source == LookupSource::kCallerCursor) {
    // This is the caller's own cursor, not a copy: goTop and each fetch() move the caller's row.
    cursor_ = ws_.selected();
    if (!cursor_) return kv::Status(kv::Code::kInvalid, std::string(spec_.name) + ":呼叫的視窗沒有目前的資料表");
    KV_RETURN_IF_ERROR(cursor_->goTop());
  } else {
    const kv::ViewSpec* view = findViewSpec(spec_.view);
    if (!view) return kv::Status(kv::Code::kNotFound, std::string("找不到查詢檢視表 ") + spec_.view);
    kv::OpenOptions o;
    // A caller that has a view of this name open keeps it; the window's own
    // copy takes a temporary alias.
    o.alias = ws_.cursor(spec_.view) ? shell::tempfile(ctx_, "C") : std::string(spec_.view);
    // Opened without rows because the filter's parameter has no value yet; the requery calls below
    // do the reading.
    o.noData = true;
    auto opened = ws_.useView(*view, o);
    if (!opened.ok()) return opened.status();
    cursor_ = opened.value();
    openedAlias_ = o.alias;
    if (spec_.filledAtLoad) {
      cursor_->setParameter("pkeyvalue", kv::Value::text(""));
      // No row of this fill reaches the list, as the next requery replaces it first; a failure
      // here still ends open().
      KV_RETURN_IF_ERROR(cursor_->requery());
    }
    cursor_->setParameter("pkeyvalue", kv::Value::text(spec_.noStartFilter ? std::string() : startKey));
    KV_RETURN_IF_ERROR(cursor_->requery());
    // With selectsView off and no table selected before, neither branch runs and the selection
    // stays as useView left it.
    if (spec_.selectsView) (void)ws_.select(openedAlias_);
    else if (!callerAlias_.empty()) (void)ws_.select(callerAlias_);
  }
  // atEnd_ starts out true, so fetch() does nothing before this point; an empty result leaves it
  // true.
  atEnd_ = cursor_->eof();
  rows_.clear();
  fetch(200);
  // A row that cannot be read in the first batch makes open() fail, though the rows before it
  // remain in the list.
  return readError_;
}

void LookupList::close() {
  if (closed_) return;
  // The flag makes the destructor's call harmless after an explicit close(), which would otherwise
  // select the old table over a newer choice of the caller.
  closed_ = true;
  if (!openedAlias_.empty()) (void)ws_.close(openedAlias_);
  if (!callerAlias_.empty()) (void)ws_.select(callerAlias_);
  // Stops any later fetch(); the copied rows and pkeyvalue stay readable.
  cursor_ = nullptr;
}

// Adds one cell per column in spec order, so cell() can use the column number as index. On failure
// the row is left partly filled, and fetch() drops it.
kv::Status LookupList::readRow(kv::Cursor& c, Row& r) {
  for (const LookupColumn& col : spec_.columns) {
    auto v = c.get(col.field);
    if (!v.ok()) return v.status();
    std::string text;
    if (col.nameAlias) {
      // The caller's table: a report form may open the window without it.
      if (ws_.cursor(col.nameAlias)) {
        auto name = shell::getfldname(ws_, v.value(), col.nameAlias, col.nameKey, col.nameField);
        // A failed name lookup costs only this cell, while a failure to read the row's own field
        // ends the list.
        if (name.ok()) text = cellText(ctx_, name.value());
      }
    } else if (col.joinField) {
      auto second = c.get(col.joinField);
      if (!second.ok()) return second.status();
      // "Bolt   " and "M6" give "Bolt M6"; a blank second field leaves the joining blank at the
      // end.
      text = kv::text::trim(cellText(ctx_, v.value())) + " " + kv::text::trim(cellText(ctx_, second.value()));
    } else {
      text = cellText(ctx_, v.value());
    }
    // Trimmed before the cut so leading blanks use up none of the bytes, and after it because the
    // cut may end on a blank: with headBytes 3, " ab cd" becomes "ab cd", "ab " and then "ab".
    if (col.headBytes > 0) text = kv::text::trim(kv::text::cut(kv::text::trim(text), static_cast<size_t>(col.headBytes)));
    r.cells.push_back(std::move(text));
  }
  if (spec_.result == LookupResult::kCity1) {
    // Read from the fields rather than the cells; one that cannot be read becomes blanks, so the
    // parts behind it keep their places.
    auto name = c.get("name"), serno = c.get("serno"), areano = c.get("areano");
    r.city1 = city1Result(name.ok() ? cellText(ctx_, name.value()) : "", serno.ok() ? cellText(ctx_, serno.value()) : "",
                          areano.ok() ? cellText(ctx_, areano.value()) : "");
  }
  return kv::Status::Ok();
}

// Between calls the cursor waits on the first row not yet copied, so batches join up only if
// nothing else moves it. The count returned is right even when reading fails; readError() tells
// the difference.
int LookupList::fetch(int n) {
  if (!cursor_ || atEnd_) return 0;
  int got = 0;
  while (got < n && !cursor_->eof()) {
    Row r;
    readError_ = readRow(*cursor_, r);
    if (!readError_.ok()) {
      atEnd_ = true;
      return got;
    }
    rows_.push_back(std::move(r));
    ++got;
    // The row before a failed step is already stored and counted; only the rows after it are lost.
    readError_ = cursor_->skip(1);
    if (!readError_.ok()) {
      atEnd_ = true;
      return got;
    }
  }
  // With exactly 200 rows, the step after the last one reaches the end, so a batch of 200 already
  // reports it and no empty batch follows.
  atEnd_ = cursor_->eof() || got < n;
  return got;
}

void LookupList::fetchAll() {
  // Both failure paths in fetch() set atEnd_, so an unreadable row cannot keep this loop going.
  while (!atEnd_ && fetch(500) > 0) {
  }
}

bool LookupList::groupAllows(const std::string& key) {
  if (!spec_.dataGroupCheck || ctx_._xDtgmark != 1) return true;
  // The customer's group as the customer table holds it now, not the view's copy.
  std::string dtgno;
  // A temporary alias keeps this cursor apart from a qzctm the caller may have open, whose row
  // must not move.
  const std::string alias = shell::tempfile(ctx_, "C");
  kv::OpenOptions o;
  o.alias = alias;
  const std::string selected = ws_.selected() ? ws_.selected()->alias() : std::string();
  auto opened = ws_.useTable("qz!qzctm", o);
  if (opened.ok()) {
    kv::Cursor* c = opened.value();
    kv::Table* t = c->handle().table.get();
    // Cached rows are dropped first so the group is read afresh from the table.
    if (t) t->dropCache();
    // The customer found through the number's tag; the rows read from the
    // top only when the tag cannot answer.
    kv::Result<std::optional<uint32_t>> byTag =
        t ? kv::firstRowWithValue(*t, "ctmno", key) : kv::Result<std::optional<uint32_t>>(std::optional<uint32_t>());
    if (byTag.ok() && byTag->has_value()) {
      // Record number 0 is the tag's answer that no row has this number, so the rows are not read
      // through as well.
      if (**byTag != 0) {
        auto g = t->get(**byTag, "dtgno");
        if (g.ok() && g->kind() == kv::Value::Kind::kText) dtgno = kv::text::trim(g->asText());
      }
    } else if (c->goTop().ok()) {
      while (!c->eof()) {
        auto k = c->get("ctmno");
        if (k.ok() && k->kind() == kv::Value::Kind::kText && kv::text::equal(k->asText(), key)) {
          auto g = c->get("dtgno");
          if (g.ok() && g->kind() == kv::Value::Kind::kText) dtgno = kv::text::trim(g->asText());
          break;
        }
        if (!c->skip(1).ok()) break;
      }
    }
    (void)ws_.close(alias);
  }
  // Put back before the verdict, so the message box appears with the temporary cursor closed and
  // the earlier table current.
  if (!selected.empty()) (void)ws_.select(selected);
  if (dataGroupPasses(ctx_, dtgno)) return true;
  ctx_.msgbox(kMsgNotInGroup);
  return false;
}

bool LookupList::pick(int row) {
  if (row < 0 || row >= rowCount()) {
    // OK on an empty list: nothing to pick, so the typed value stays.
    quit();
    return true;
  }
  const Row& r = rows_[static_cast<size_t>(row)];
  // A refusal changes neither pkeyvalue_ nor released_, so the user can pick another row.
  if (!groupAllows(r.cells[0])) return false;
  switch (spec_.result) {
    // The key is passed on as the cell holds it; a text key keeps the blanks it is stored with.
    case LookupResult::kKey: pkeyvalue_ = r.cells[0]; break;
    case LookupResult::kCity1: pkeyvalue_ = r.city1; break;
    case LookupResult::kPhrase: pkeyvalue_ = phraseResult(r.cells[0]); break;
  }
  released_ = true;
  return true;
}

void LookupList::quit() {
  // Replaces the start key too, so a caller has to test for this word before using pkeyvalue() as
  // a code.
  pkeyvalue_ = kNoShow;
  released_ = true;
}

}  // namespace kv::framework
