/*
 * Supplies the goods form's table work and settings lookups as free functions that keep no state
 * between calls. openGoodsTables comes first: it leaves the goods cursor selected on its first
 * row, and the copy, date and label functions then write into that cursor's buffered row without
 * committing it. Masks and user-field captions come from the runtime context instead. Stored text
 * is Big5, so labels are converted where they cross into or out of UTF-8.
 */
#include "catalog/goods_logic.h"

#include "catalog/stored_rows.h"
#include "engine/big5.h"
#include "engine/field_values.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"

namespace kv::catalog {
namespace {

constexpr int kGoodnoWidth = 20;
constexpr const char* kCopySource = "goodscopy";


bool blank(std::string_view s) { return kv::text::rtrim(s).empty(); }

}  // namespace

// The masks are read from ctx only after setDecimalGlobals, which has to run first for them to
// reflect the current decimal settings.
GoodsMasks loadGoodsMasks(shell::RuntimeContext& ctx) {
  ctx.setDecimalGlobals();
  return {ctx.cQtypic, ctx.cPripic};
}

// The name must match exactly; an unknown field and a non-numeric one both give an empty mask.
std::string fieldMask(const kv::Cursor& goods, std::string_view field) {
  for (const kv::CursorField& f : goods.fields()) {
    if (f.name != field) continue;
    if (f.type != 'N' && f.type != 'F') return {};
    return shell::getimk(f.width, std::to_string(f.decimals));
  }
  return {};
}

const std::vector<std::string>& copiedGoodsFields() {
  static const std::vector<std::string> fields = {"goodname", "spec",   "unit",     "punit1",  "punit2", "gw",
                                                  "gwunit",   "pquan1", "pquan2",   "listprice", "safeqty", "stocks",
                                                  "cost",     "desc2",  "model",    "size1",   "gbarcode", "sgoodno"};
  return fields;
}

std::vector<GoodsUserField> goodsUserFields(const shell::RuntimeContext& ctx) {
  std::vector<GoodsUserField> out;
  for (int n = 1; n <= kGoodsUserFields; ++n) {
    const bool first = n <= 5;
    // Each caption block ends before its switches begin: C5 reads 212 to 219 of string 2 and its
    // switch is at 224, while C15 reads 73 to 80 of string 3 and its switch is at 90.
    const std::string caption = first ? ctx.get2mark(180 + 8 * (n - 1), 8) : ctx.getNmark("3", 1 + 8 * (n - 6), 8);
    const std::string on = first ? ctx.get2mark(219 + n, 1) : ctx.getNmark("3", 75 + n, 1);
    GoodsUserField f{n, "udcname" + std::to_string(n), {}, on == "1"};
    f.label = blank(caption) ? "自定(C" + std::to_string(n) + ")" : kv::big5::toUtf8(kv::text::rtrim(caption));
    out.push_back(std::move(f));
  }
  return out;
}

kv::Status openGoodsTables(kv::Workspace& ws) {
  kv::OpenOptions g;
  g.order = kGoodsOrder;
  g.buffering = kv::Buffering::kOptimisticRow;
  kv::Result<kv::Cursor*> goods = ws.useTable("yq!goods", g);
  if (!goods.ok()) return goods.status();
  kv::OpenOptions s;
  s.order = "supn";
  (void)ws.useTable("yq!sup", s);
  (void)ws.useTable("yq!kind");
  (void)ws.select(kGoodsAlias);
  return (*goods)->goTop();
}

std::vector<std::string> goodsCategories(kv::Workspace& ws) {
  std::vector<std::string> out;
  kv::Cursor* kind = ws.cursor("kind");
  if (!kind) return out;
  // A failed move ends the loop like the end of the table, so the categories read so far are still
  // returned.
  for (kv::Status st = kind->goTop(); st.ok() && !kind->eof(); st = kind->skip())
    out.push_back(kv::text::rtrim(textOf(*kind, "kindno")));
  return out;
}

std::string copyFromItem(kv::Workspace& ws, kv::Cursor& goods, const std::function<std::string()>& pick) {
  if (blank(textOf(goods, "goodno"))) return std::string(kCopyNeedsNumber);
  const std::string source = pick ? pick() : std::string();
  // A pick of "NOSHOW" counts as no choice, just like a blank one, and gives no message.
  if (blank(source) || source == "NOSHOW") return {};
  // The source is read as stored, through a cursor of its own, so that the
  // buffered row of the form stays where it is.
  kv::OpenOptions o;
  o.alias = kCopySource;
  o.order = kGoodsOrder;
  kv::Result<kv::Cursor*> from = ws.useTable("yq!goods", o);
  if (!from.ok()) return "W" + from.status().message();
  std::string message;
  // The key is padded to the full field width, so "A1" is sought as A1 plus 18 blanks.
  kv::Result<bool> found = (*from)->seek({kv::Value::text(kv::text::pad(source, kGoodnoWidth))}, true);
  if (!found.ok()) {
    message = "W" + found.status().message();
  } else if (*found) {
    for (const std::string& f : copiedGoodsFields()) {
      kv::Result<kv::Value> v = (*from)->get(f);
      // A field that the source cannot deliver is skipped, but a failed write stops the copy;
      // fields set before it stay in the buffered row.
      if (!v.ok()) continue;
      if (kv::Status st = goods.set(f, *v); !st.ok()) {
        message = "W" + st.message();
        break;
      }
    }
  }
  (void)ws.close(kCopySource);
  (void)ws.select(kGoodsAlias);
  return message;
}

kv::Date creationDate(kv::Cursor& goods) {
  kv::Result<kv::Value> v = goods.get("datadate");
  return v.ok() && v->kind() == kv::Value::Kind::kDate ? v->asDate() : kv::Date();
}

// False also covers a cursor at its end and a failed write, not only a date already present.
bool fillCreationDate(kv::Cursor& goods, const kv::Date& today) {
  if (goods.eof() || !creationDate(goods).isEmpty()) return false;
  return goods.set("datadate", kv::Value::date(today)).ok();
}

kv::Status setCreationDate(kv::Cursor& goods, const kv::Date& picked) {
  return goods.set("datadate", kv::Value::date(picked));
}

kv::Status stampSource(kv::Cursor& goods) {
  return goods.set("dts", kv::Value::text(kv::big5::fromUtf8(std::string(kGoodsSourceLabel))));
}

kv::Status positionOnItem(kv::Cursor& goods, const std::string& goodno) { return positionOnKey(goods, goodno, kGoodnoWidth); }

}  // namespace kv::catalog
