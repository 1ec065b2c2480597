/*
 * Drives the windows that adjust a form's script, layout or export script, from a fixed table of
 * members to the files and dialogs behind the OK button. A lookup by window name yields the member
 * that an AdjustLogic is built on, and the constructor settles the script names once. ok() maps
 * the picked button to an action, then either hands a layout to the designer or finds the script,
 * opens it in the editor and checks its syntax. Editor and designer come in through
 * AdjustServices, and a callback left empty is skipped.
 */
#include "framework/adjust_logic.h"

#include <QFile>

#include "engine/text.h"
#include "shell/runtime_context.h"

namespace kv::framework {

namespace {

// The member stores the bare pointers it is given, so the arguments must be string literals or
// live as long as the table. screenCompiles and closePicture take their defaults here;
// makeMembers() overrides them afterwards where needed.
AdjustMember data(const char* window, const char* form, const char* role) {
  return AdjustMember{window, form, AdjustKind::kData, role, {}, {}};
}

AdjustMember report(const char* window, const char* form, const char* role, std::vector<AdjustLayout> layouts) {
  return AdjustMember{window, form, AdjustKind::kReport, role, std::move(layouts), {}};
}

std::vector<AdjustMember> makeMembers() {
  // The layouts of a member stand in button order, since layoutOf() picks them by position. Window
  // names may carry capitals, as scr_crMkind does, because the lookup lowers both sides.
  std::vector<AdjustMember> m = {
      data("scr_crbkind", "crbkind", "服務大分類"),
      data("scr_crMkind", "crmkind", "服務中分類"),
      data("scr_crskind", "crskind", "服務小分類"),
      data("scr_supkind", "supkind", "廠商類別"),
      data("scr_sktype", "sktype", "膚質"),
      data("scr_payment", "payment", "付款方式"),
      data("scr_sendtype", "sendtype", "送貨方式"),
      data("scr_sectype", "sectype", "服務時段"),
      data("scr_wkcond", "wkcond", "處理狀況"),
      data("scr_gtype", "gtype", "改善狀況"),
      data("scr_ctmsource", "ctmsource", "客戶來源"),
      data("scr_ctmgrade", "ctmgrade", "客戶等級"),
      data("scr_ctmkind", "ctmkind", "會員類別"),
      data("scr_job", "job", "職業"),
      data("scr_posin", "posin", "職稱"),
      data("scr_ctmarea", "ctmarea", "地區"),
      data("scr_sales", "sales", "處理人員"),
      data("scr_wkway", "wkway", "知識庫"),
      data("scr_goods", "goods", "貨品資料"),
      data("scr_qzcrm", "qzcrm", "客服記錄"),
      report("scr_plabelc", "plabelc", "客戶郵寄標籤",
             {{"連續標籤紙", "lplabelt"}, {"A4 標籤紙", "lplabelc"}, {"自定標籤  ", "lplabelm"}, {"制式標籤", "lplabelm1"}}),
      report("scr_pdayqzcrm", "pdayqzcrm", "期間客服記錄表", {{"", "rpdayqzcrm"}}),
      report("scr_ppmark", "ppmark", "預約客服處理狀況表", {{"", "rppmark"}}),
      report("scr_pdsnew", "pdsnew", "處理人員新增客戶表", {{"", "rpdsnew"}}),
      report("scr_pdctmc", "pdctmc", "會員狀況處理明細表", {{"", "rpdctmc"}}),
      report("scr_pwkcond10", "pwkcond10", "最近10通處理狀況表", {{"", "rpwkcond10"}}),
      report("scr_pctmpic", "pctmpic", "客戶照片列印", {{"", "rpctmpic"}}),
      report("scr_pdctmg", "pdctmg", "產品週期表", {{"", "rpdctmg"}}),
      report("scr_pcstot", "pcstot", "客戶來源統計表", {{"", "rpcstot"}}),
      report("scr_pdctime", "pdctime", "通話統計表", {{"", "rpdctime"}}),
      report("scr_pdskpro", "pdskpro", "膚質與改善狀況統計表",
             {{"膚質", "rptskno"}, {"改善狀況", "rptgtype"}, {"交叉表", "rptmix"}}),
      report("scr_pdctmage", "pdctmage", "年齡層與等級統計表", {{"", "rpdctmage"}}),
      report("scr_psaltot", "psaltot", "銷售排行表", {{"表格", "rpsaltot"}, {"圖表", "rpsaltoo"}}),
      report("scr_psupques", "psupques", "問題類別排行表", {{"", "rpsupques"}}),
      report("scr_pgoodord", "pgoodord", "貨品成交率統計表", {{"", "rpgoodord"}}),
      report("scr_poctot", "poctot", "客戶銷售分析表", {{"", "rpoctot"}}),
      report("scr_pqzcrm", "pqzcrm", "客服記錄列印", {{"", "rpqzcrm"}}),
      report("scr_pqzctm", "pqzctm", "客戶資料列印", {{"一 般", "rpmeb"}, {"地 址", "rpmeb1"}, {"電話加傳真", "rpmeb3"}}),
      report("scr_pgoods", "pgoods", "貨品資料列印",
             {{"一般表格", "rpgoods"}, {"規格表", "rpgood1"}, {"包裝表", "rpgood2"}, {"圖片表", "rpgood3"},
              {"單價表", "rpgood4"}, {"成本表", "rpgood5"}, {"圖片表(含成本)", "rpgood6"}}),
      report("scr_pusermark", "pusermark", "使用者權限列印", {{"", "rpumark"}}),
  };
  for (AdjustMember& a : m) {
    // The string_view makes this compare text, where == on two const char* would compare
    // addresses. The match is case-sensitive, so the literal has to be spelled as in the table
    // above.
    if (std::string_view(a.window) == "scr_plabelc")
      a.notes = {"1排(11*7.7)cm, 版面配置(11*7.7)cm", "1排(11*7.4)cm, 版面配置(11*7.4)cm",
                 "2排(10*3.8cm,前留1.8cm), 版面配置(A4)", "1排(10.10*3.8)cm, 版面配置(10.10*3.8)cm"};
    if (std::string_view(a.window) == "scr_pusermark") {
      a.screenCompiles = false;
      a.closePicture = "kvquit.bmp";
    }
  }
  return m;
}

}  // namespace

// The table is built on the first call and never changed after, so the pointers that
// findAdjustMember() returns into it stay valid for the rest of the run.
const std::vector<AdjustMember>& adjustMembers() {
  static const std::vector<AdjustMember> members = makeMembers();
  return members;
}

const AdjustMember* findAdjustMember(const std::string& window) {
  const std::string want = text::lower(text::trim(window));
  for (const AdjustMember& m : adjustMembers())
    if (text::lower(m.window) == want) return &m;
  return nullptr;
}

std::vector<const char*> adjustChoices(AdjustKind kind) {
  // Both buttons carry the same caption, and actionOfChoice() gives them the same action.
  if (kind == AdjustKind::kData) return {kChoiceScreen, kChoiceScreen};
  return {kChoiceReport, kChoiceScreen, kChoiceExport};
}

// For a report, 1 is the layout and 3 the export script; 2 and any other number fall to the screen
// script.
AdjustAction actionOfChoice(AdjustKind kind, int choice) {
  if (kind == AdjustKind::kData) return AdjustAction::kScreenScript;
  if (choice == 1) return AdjustAction::kLayout;
  return choice == 3 ? AdjustAction::kExportScript : AdjustAction::kScreenScript;
}

std::string screenScriptName(const std::string& scrName) { return text::trim(scrName) + kScriptExtension; }
std::string exportScriptName(const std::string& formSet) { return "ex_" + text::trim(formSet) + kScriptExtension; }
std::string shownScriptPath(const std::string& fileName) { return "prg\\" + fileName; }
std::string missingScreenMessage(const std::string& shownPath) { return "S欄位名稱調整檔(" + shownPath + "),不存在"; }
std::string missingExportMessage(const std::string& shownPath) { return "S匯出檔(" + shownPath + "),不存在"; }

std::string compileReport(const std::string& fileName, const std::vector<ScriptSyntaxError>& errors) {
  if (errors.empty()) return "S" + fileName + " 編譯完成,沒有錯誤";
  std::string out = "W" + fileName + " 程式編譯錯誤:";
  for (const ScriptSyntaxError& e : errors) out += "\n第 " + std::to_string(e.line) + " 行:" + e.message;
  return out;
}

// ctx is kept as a reference and member as a pointer, so both must outlive this object, while
// services is copied. For scr_pgoods without a formSet, scrName_ becomes "Scr_pgoods" and
// pfuture2_ "pgoods", which lead to Scr_pgoods.js and ex_pgoods.js. A formSet changes the export
// script's name but not the screen script's.
AdjustLogic::AdjustLogic(shell::RuntimeContext& ctx, const AdjustServices& services, const AdjustMember* member,
                         std::string formSet, std::string cAdjPrgname)
    : ctx_(ctx), services_(services), member_(member) {
  // The window's own form-set name scr_<form> names the script of the form
  // it adjusts; it is written as the forms and the bars write it, Scr_<form>.
  scrName_ = text::trim(member ? "Scr_" + std::string(member->form) : cAdjPrgname);
  // pfuture2_ stays empty for a data member and for the general window, and exportScriptPath()
  // then returns empty without searching.
  if (member && member->kind == AdjustKind::kReport)
    pfuture2_ = text::trim(formSet.empty() ? std::string(member->form) : formSet);
}

std::string AdjustLogic::prgFolder() const { return ctx_.startFolder + "/prg"; }

std::string AdjustLogic::screenScriptPath() const {
  return scrName_.empty() ? std::string() : findScript(prgFolder(), scrName_);
}

std::string AdjustLogic::exportScriptPath() const {
  return pfuture2_.empty() ? std::string() : findScript(prgFolder(), "ex_" + pfuture2_);
}

std::string AdjustLogic::layoutOf(int layoutChoice) const {
  if (!member_ || member_->layouts.empty()) return {};
  // A choice out of range falls back to the first layout: for the two of scr_psaltot, 2 gives
  // rpsaltoo, while 0 or 3 gives rpsaltot.
  const size_t i = layoutChoice >= 1 && static_cast<size_t>(layoutChoice) <= member_->layouts.size()
                       ? static_cast<size_t>(layoutChoice - 1)
                       : 0;
  return member_->layouts[i].layout;
}

// editScript has to block until the editor is closed, because the file is read only afterwards and
// the check must see the text as saved.
void AdjustLogic::editAndCompile(const std::string& path, const std::string& fileName, bool compile) {
  if (services_.editScript) services_.editScript(ctx_, path);
  if (!compile) return;
  ctx_.msgbox(kMsgCompileNow);
  QFile f(QString::fromStdString(path));
  // Opening can fail although the path was found before, for instance when the file was removed
  // while the editor was open.
  if (!f.open(QIODevice::ReadOnly)) {
    ctx_.msgbox("W無法讀取 " + shownScriptPath(fileName));
    return;
  }
  // The check's outcome is shown: a script that does not parse would
  // otherwise only show when the adjusted form next starts.
  ctx_.msgbox(compileReport(shownScriptPath(fileName), checkScriptSyntax(f.readAll().toStdString(), fileName)));
}

// path is the file that is opened; fileName identifies it in the messages and to the syntax check.
void AdjustLogic::adjustScript(const std::string& fileName, const std::string& path, const std::string& missing,
                               bool compile) {
  if (path.empty()) {
    ctx_.msgbox(missing);
    return;
  }
  editAndCompile(path, fileName, compile);
}

void AdjustLogic::ok(int choice, int layoutChoice) {
  switch (actionOfChoice(kind(), choice)) {
    case AdjustAction::kScreenScript: {
      const std::string file = screenScriptName(scrName_);
      // The general window has no member to ask, so its script is checked after editing. When it
      // was given no name either, the search is skipped and the user gets the missing-file message
      // for prg\.js.
      adjustScript(file, screenScriptPath(), missingScreenMessage(shownScriptPath(file)),
                   !member_ || member_->screenCompiles);
      return;
    }
    case AdjustAction::kExportScript: {
      const std::string file = exportScriptName(pfuture2_);
      adjustScript(file, exportScriptPath(), missingExportMessage(shownScriptPath(file)), true);
      return;
    }
    case AdjustAction::kLayout:
      // Only a report member gets here, since kind() answers kData for a null member, and each
      // report in the table has at least one layout to hand over.
      if (services_.designLayout) services_.designLayout(ctx_, layoutOf(layoutChoice));
      return;
  }
}

}  // namespace kv::framework
