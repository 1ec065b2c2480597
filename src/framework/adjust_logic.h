// The adjustment windows without widgets: the member table of the forty
// windows `scr_<form>`, the file names they open, their messages and the
// action of their OK button.
//
// A data-kind window ("調整視窗") adjusts a data form: one choice, the form's
// adjustment script prg/Scr_<form-set name>.js, edited and then checked.  A
// report-kind window ("調整處理視窗") adjusts a report form: the report
// layout (one, or one of a few picked with `Opkey2`), the adjustment script
// and the export script prg/ex_<form-set name>.js.  The general window
// `scr_stdadj` adjusts the script named in `cAdjPrgname` the way the data
// kind does, for forms that have no window of their own.
//
// The window and the form it adjusts share their form-set name: the window
// `scr_qzcrm` edits prg/Scr_qzcrm.js, which the ticket forms run at their
// start.  Names ignore letter case.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/script_runner.h"

namespace kv::shell {
struct RuntimeContext;
}

namespace kv::framework {

enum class AdjustKind { kData, kReport };

// One layout a report-kind window opens: the caption of its `Opkey2` button
// (empty for a window with a single layout) and the layout's bare name.
struct AdjustLayout {
  const char* caption;  // UTF-8
  const char* layout;
};

struct AdjustMember {
  const char* window;   // "scr_pdayqzcrm": the window's own form-set name
  const char* form;     // form-set name of the form it adjusts: "pdayqzcrm"
  AdjustKind kind;
  const char* role;     // UTF-8, what the adjusted form is
  std::vector<AdjustLayout> layouts;  // report kind: one, or the Opkey2 choices in order
  std::vector<const char*> notes;     // UTF-8 notes beside the Opkey2 choices (scr_plabelc)
  bool screenCompiles = true;         // false: Screen opens the editor only (scr_pusermark)
  const char* closePicture = "kvclose2.bmp";
};

// The forty members, data kind first, in the order of their tables.
const std::vector<AdjustMember>& adjustMembers();
// The member named `window` ("scr_qzcrm", "Scr_QZCRM" ...); null when none.
const AdjustMember* findAdjustMember(const std::string& window);

inline constexpr const char* kDataCaption = "調整視窗";
inline constexpr const char* kReportCaption = "調整處理視窗";
inline constexpr const char* kChoiceHeading = "調  整  項  目";
inline constexpr const char* kChoiceReport = "報表格式調整(Report)";
inline constexpr const char* kChoiceScreen = "欄位名稱調整(Screen)";
inline constexpr const char* kChoiceExport = "匯出程式調整(Export)";
inline constexpr const char* kMsgCompileNow = "S請按確定鈕開始編譯程式!";

// The captions of Opkey1: two Screen buttons (data kind), or Report, Screen
// and Export (report kind).
std::vector<const char*> adjustChoices(AdjustKind kind);

// What a choice of Opkey1 does.
enum class AdjustAction { kLayout, kScreenScript, kExportScript };
AdjustAction actionOfChoice(AdjustKind kind, int choice);

// The script extension and the file names as the windows name them in their
// messages, with the folder and the extension: "prg\Scr_qzcrm.js",
// "prg\ex_pdayqzcrm.js".
inline constexpr const char* kScriptExtension = ".js";
std::string screenScriptName(const std::string& scrName);  // trimmed scrName + ".js"
std::string exportScriptName(const std::string& formSet);  // "ex_" + trimmed formSet + ".js"
std::string shownScriptPath(const std::string& fileName);  // "prg\" + fileName
// "S欄位名稱調整檔(" + path + "),不存在" and "S匯出檔(" + path + "),不存在".
std::string missingScreenMessage(const std::string& shownPath);
std::string missingExportMessage(const std::string& shownPath);

// The outcome of the check after editing, as the window shows it:
// "S編譯完成,沒有錯誤" or "W程式編譯錯誤:" and one line per error
// ("第 3 行:...").
std::string compileReport(const std::string& fileName, const std::vector<ScriptSyntaxError>& errors);

// What the OK action needs of the world: the installation's prg folder, the
// script editor and the report designer (both run until the user closes
// them), and the message service.
struct AdjustServices {
  // Opens the script file in the editor and returns when it is closed.
  std::function<void(shell::RuntimeContext& ctx, const std::string& path)> editScript;
  // Opens the layout (a bare name) in the report designer and returns when
  // it is closed.
  std::function<void(shell::RuntimeContext& ctx, const std::string& layout)> designLayout;
};

// The state of one open window, and its OK button.
class AdjustLogic {
 public:
  // `member` null: the general window, adjusting the script `cAdjPrgname`.
  // `formSet`: the report form's form-set name given as the argument (the
  // member's own form when empty).
  AdjustLogic(shell::RuntimeContext& ctx, const AdjustServices& services, const AdjustMember* member,
              std::string formSet = {}, std::string cAdjPrgname = {});

  const AdjustMember* member() const { return member_; }
  AdjustKind kind() const { return member_ ? member_->kind : AdjustKind::kData; }
  // The script name: the window's own form-set name as "Scr_<form>" (or
  // cAdjPrgname), and `pfuture2` (report kind).
  const std::string& scrName() const { return scrName_; }
  const std::string& pfuture2() const { return pfuture2_; }

  // The folder scripts are looked for in: "<start folder>/prg".
  std::string prgFolder() const;
  // The script files the choices open (their real paths; empty when the
  // file does not exist) and the layout of an Opkey2 choice (1-based).
  std::string screenScriptPath() const;
  std::string exportScriptPath() const;
  std::string layoutOf(int layoutChoice) const;

  // OK: acts on the choice of Opkey1 (and Opkey2 for the layout).
  void ok(int choice, int layoutChoice = 1);

 private:
  // The script at `path` (empty: there is none, and `missing` is shown).
  void adjustScript(const std::string& fileName, const std::string& path, const std::string& missing, bool compile);
  void editAndCompile(const std::string& path, const std::string& fileName, bool compile);

  shell::RuntimeContext& ctx_;
  AdjustServices services_;
  const AdjustMember* member_;
  std::string scrName_;
  std::string pfuture2_;
};

}  // namespace kv::framework
