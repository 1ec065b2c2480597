/*
 * Holds the menu tables and decides from them whether a function may be opened, then opens it
 * through the form registry with its position as arguments. The menu bar asks itemEnabled and then
 * calls chooseItem; the picture menu calls clickArea, which reads the same rights cell more
 * strictly and does not ask whether the form is open. The tables are constant, so the answers
 * change only with the RuntimeContext and the FormRegistry passed in.
 */
#include "shell/menus.h"

#include "shell/settings_positions.h"
#include "shell/single_password.h"

namespace kv::shell {

namespace {

constexpr MenuItem kPad1[] = {
    {1, 1, "客服掛號管理系統", "registry"},
    {1, 2, "客服記錄管理系統", "qzcrm"},
};
constexpr MenuItem kPad2[] = {
    {2, 1, "客戶基本資料建立系統", "qzctm"},
    {2, 2, "貨品基本資料建立系統", "goods"},
    {2, 3, "處理人員資料建立系統", "sales"},
    {2, 4, "貨品類別資料建立系統", "kind"},
};
constexpr MenuItem kPad3[] = {
    {3, 1, "客服大類建立系統", "crbkind"}, {3, 2, "客服中類建立系統", "crmkind"},
    {3, 3, "客服細類建立系統", "crskind"}, {3, 4, "參考客服資料系統", "wkway"},
    {3, 5, "廠商類別建立系統", "supkind"}, {3, 6, "膚質資料建立系統", "sktype"},
    {3, 7, "付款方式建立系統", "payment"}, {3, 8, "送貨方式建立系統", "sendtype"},
    {3, 9, "客服時段建立系統", "sectype"}, {3, 10, "處理狀況建立系統", "wkcond"},
    {3, 11, "改善狀況建立系統", "gtype"},
};
constexpr MenuItem kPad4[] = {
    {4, 1, "客戶來源建立系統", "ctmsource"}, {4, 2, "客戶等級建立系統", "ctmgrade"},
    {4, 3, "客戶會員類別建立", "ctmkind"},   {4, 4, "職別資料建立系統", "job"},
    {4, 5, "職稱資料建立系統", "posin"},     {4, 6, "區別資料建立系統", "ctmarea"},
};
constexpr MenuItem kPad5[] = {
    {5, 1, "客戶會員郵寄標籤列印", "plabelc"},  {5, 2, "期間服務記錄明細表", "pdayqzcrm"},
    {5, 3, "預約客服處理狀況表", "ppmark"},     {5, 4, "期間業務新增客戶明細表", "pdsnew"},
    {5, 5, "期間會員狀況處理明細表", "pdctmc"}, {5, 6, "期間最近處理狀況明細表", "pwkcond10"},
    {5, 7, "客戶會員照片列印表", "pctmpic"},    {5, 8, "期間客戶產品狀況週期明細表", "pdctmg"},
};
constexpr MenuItem kPad6[] = {
    {6, 1, "期間客戶來源統計表", "pcstot"},       {6, 2, "期間通話次數統計表", "pdctime"},
    {6, 3, "期間膚質改善狀況統計表", "pdskpro"},  {6, 4, "客戶會員年齡等級統計表", "pdctmage"},
    {6, 5, "業務業績排名統計圖表", "psaltot"},    {6, 6, "期間廠商問題統計表", "psupques"},
    {6, 7, "期間客戶貨品成交統計表", "pgoodord"}, {6, 8, "個別戶銷售狀況分析表", "poctot"},
};
constexpr MenuItem kPad7[] = {
    {7, 1, "進階參數設定", "advmark"},
    {7, 2, "資料群組設定", "dtg"},
};
// No item holds (8, 8): the items below it keep the numbers 9 to 11.
constexpr MenuItem kPad8[] = {
    {8, 1, "系統資料索引", "autondx"},  {8, 2, "片語資料建立", "phrase"},
    {8, 3, "系統密碼設定", "usermark"}, {8, 4, "系統參數設定", "setmark"},
    {8, 5, "公司抬頭設定", "settitle"}, {8, 6, "資料備份處理", "pbackup"},
    {8, 7, "資料還原處理", "preduce"},  {8, 9, "軟體版本說明", "versview"},
    {8, 10, "ERP連結設定", "delstck"},  {8, 11, "客戶匯入處理", "ctmin"},
};

constexpr MenuPad kPads[] = {
    {1, "客服管理", kPad1},   {2, "基本資料", kPad2}, {3, "客服參考檔", kPad3},
    {4, "客戶參考檔", kPad4}, {5, "各式報表", kPad5}, {6, "統計分析", kPad6},
    {7, "選購精靈", kPad7},   {8, "系統維護", kPad8},
};

// Each pair here must also stand in a pad table, because PictureArea::item() dereferences the
// result of menuItemAt without testing it for null.
constexpr PictureArea kAreas[] = {
    {"Container6", 1, 1}, {"Container7", 1, 2},  {"Container4", 2, 1},  {"Container5", 2, 2},
    {"Container3", 2, 3}, {"Container31", 4, 1}, {"Container1", 4, 2},  {"Container2", 4, 3},
    {"Container8", 5, 2}, {"Container9", 5, 3},  {"Container10", 5, 6}, {"Container11", 6, 7},
};

// Joins the pad tables once, on first use. The vector is not changed afterwards, so the pointers
// menuItemAt gives out stay valid; they point to these copies, not into the pad tables.
const std::vector<MenuItem>& allItems() {
  static const std::vector<MenuItem> items = [] {
    std::vector<MenuItem> v;
    for (const MenuPad& p : kPads) v.insert(v.end(), p.items.begin(), p.items.end());
    return v;
  }();
  return items;
}

// Per-user logins fill one element per rights row the user has; the
// single-password login fills none.
bool perUserLogin(const RuntimeContext& ctx) { return !singlePasswordMode(ctx); }

}  // namespace

std::span<const MenuPad> menuPads() { return kPads; }
std::span<const MenuItem> menuItems() { return allItems(); }

const MenuItem* menuItemAt(int pad, int bar) {
  for (const MenuItem& i : allItems())
    if (i.pad == pad && i.bar == bar) return &i;
  return nullptr;
}

std::span<const PictureArea> pictureAreas() { return kAreas; }

// Without a point, find gives npos and substr keeps the whole text. A path that begins with a
// point leaves an empty name and gives false without asking the registry.
bool isnullobj(const FormRegistry& forms, std::string_view path) {
  std::string_view name = path.substr(0, path.find('.'));
  return !name.empty() && forms.isOpen(name);
}

// True means closed. With rights in force "0" gives true, "1" or a blank first character gives
// false, and a missing or empty cell is decided by the kind of login. That case must be handled
// before the first character is read.
bool isgetright(const RuntimeContext& ctx, int pad, int bar) {
  if (!rightsInForce(ctx)) return false;
  const RightsCell& cell = ctx.ur(pad, bar);
  if (!cell || cell->empty()) return perUserLogin(ctx);
  return (*cell)[0] == '0';
}

// Differs from isgetright only in the last test: for a cell " 1" the first character is a blank,
// so this returns true while isgetright returns false.
bool areaRefused(const RuntimeContext& ctx, int pad, int bar) {
  if (!rightsInForce(ctx)) return false;
  const RightsCell& cell = ctx.ur(pad, bar);
  if (!cell || cell->empty()) return perUserLogin(ctx);
  return (*cell)[0] != '1';
}

std::vector<std::string> positionArgs(int pad, int bar) {
  return {std::to_string(pad), std::to_string(bar)};
}

bool itemEnabled(const RuntimeContext& ctx, const FormRegistry& forms, const MenuItem& item) {
  return forms.has(item.form) && !isnullobj(forms, item.form) &&
         !isgetright(ctx, item.pad, item.bar);
}

// Tests again at the moment of choice, since the enabling shown dates from the last refresh and
// the form may have been opened or the rights changed since.
bool chooseItem(RuntimeContext& ctx, FormRegistry& forms, const MenuItem& item) {
  if (!itemEnabled(ctx, forms, item)) return false;
  return forms.open(item.form, ctx, positionArgs(item.pad, item.bar));
}

AreaClick clickArea(RuntimeContext& ctx, FormRegistry& forms, const PictureArea& area) {
  const MenuItem& item = area.item();
  // Asked before the rights, so that an area whose form is not registered stays silent even for a
  // user who would be refused.
  if (!forms.has(item.form)) return AreaClick::kNotBuilt;
  if (areaRefused(ctx, area.pad, area.bar)) {
    ctx.msgbox(kNoRightsMessage);
    return AreaClick::kRefused;
  }
  return forms.open(item.form, ctx, positionArgs(area.pad, area.bar)) ? AreaClick::kOpened
                                                                      : AreaClick::kFailed;
}

void mmenu_exit(RuntimeContext& ctx, const std::function<void()>& endLoop,
                const ActivityLogParams& params) {
  // The row is written before the loop is told to end. A failed write only shows a stop box,
  // chosen by the leading "W", and control still reaches endLoop.
  if (kv::Status st = logExit(ctx, params); !st.ok()) ctx.msgbox("W" + st.message());
  if (endLoop) endLoop();
}

}  // namespace kv::shell
