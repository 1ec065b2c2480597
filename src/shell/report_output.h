// Report output: the one road by which a gathered report leaves the
// program (xReport2), the older entry xReport with its page-range window
// getpageno, and the printer procedures getPrn and set92pzno.
//
// A caller (a report form's print routine) has gathered its rows into a
// result table, selected it, and hands over a ReportCall: the cursor of that
// table and the routine's variables (nTotpage and the criteria), which the
// layout and the export script read by name.
//
// Modes of xReport2:
//   1  print on the current printer, no dialog; the page range only when both
//      numbers are non-zero
//   2  the report engine's preview window (modal)
//   3  the previewer window "kvpreview" through the window registry (it reads
//      the run from activeReportRun()); while no previewer is registered, the
//      engine's preview as in mode 2
//   6  the export (below); never counts pages
//   other values do nothing.
// Page count: when the variables hold no number nTotpage it is 0 for the
// call; when it is -1 or less in modes 1 to 3 the wait text
// "C報表資料整理中,請稍後!...." is shown and a dry run sets it.
//
// Export (mode 6), in this order:
//   1. The script prg/<export script>.js of the installation's own prg folder
//      (never along the search path): run in the export sandbox; nothing
//      else happens.
//   2. Else "Y匯出格式檔未製作,檔名:<name>.js  !以原始資料匯出EXCEL".  Yes: the
//      rows as CSV (first line the field names; UTF-8 with a byte-order mark
//      so the spreadsheet program reads the Chinese texts) in a temporary
//      file "<tempfile F>.csv", opened in the desktop's spreadsheet program.
//   3. No: "Y自動產生匯出格式檔:<name>.js".  Yes: every file prg/stdrptexport.*
//      is copied to prg/<export script>.* and
//      "S自生匯出格式檔:prg\<name>.* 已完成,修改格式請至調整功能修改" shown; a
//      missing template gives "W匯出格式範本檔不存在:prg\stdrptexport".
//
// The export scripts run in the script sandbox's export mode
// (script_sandbox.h: the engine without extensions, no console, imports,
// files, processes, network or settings; stopped after scriptTimeoutMs of
// its own time: the time its save dialog and messages wait for the user is
// not counted).
// The script sees these globals and nothing else:
//   rows.count                 number of result rows
//   rows.fields                array of the field names (lower case)
//   rows.value(i, name)        field `name` of row i (0-based): text, number,
//                              boolean, Date or null; read-only
//   rows.row(i)                a frozen object {field: value} of row i
//   vars                       the report's variables, read-only, names in
//                              any letter case (nTotpage, lcBdayno ...)
//   xls.column(spec)           adds a column of the spreadsheet list
//                              (cFldtype<k> text: "C,0,  10,12,12,00,代號,ctmno")
//   xls.head(text)             adds a head line (cHead<k>)
//   xls.title(text)            the list's title line (cfunction)
//   xls.eprint()               writes the list of all rows as a workbook and
//                              opens it in the spreadsheet program; true when
//                              both went well, else false after a message
//                              that says why
//   file.choose(suggestedName) asks the user for a file in a save dialog;
//                              true when one was chosen
//   file.write(text)           appends text to the chosen file (UTF-8)
//   file.writeLine(text)       the same with a line end (CR LF)
//   csv(value)                 a value as one CSV field (texts quoted)
// The chosen file is written when the script ends without error.  A script
// error or overrun shows "W匯出程式執行錯誤:" and the engine's message
// (in Chinese, shell/script_messages.h).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "engine/cursor.h"
#include "engine/status.h"
#include "reportkit/page_model.h"
#include "reportkit/report.h"
#include "shell/output_request.h"
#include "shell/runtime_context.h"

class QPrinter;
class QWidget;

namespace kv::shell {

class ExcelList;

// What the print routine hands over.
struct ReportCall {
  kv::Cursor* rows = nullptr;     // the selected result table
  kv::report::Variables* vars = nullptr;  // the routine's variables (nTotpage ...)
};

// What the previewer reads while xReport2 runs mode 3.
struct ReportRun {
  QString layoutName;
  kv::report::Layout layout;
  const kv::report::RowSource* rows = nullptr;
  kv::report::Variables vars;
  QString printerName;
  // How the run's picture elements find their files (picturePathsOf).
  std::function<QString(const QString& stored)> picturePath;
};

// The resolution of picture elements' stored paths for runs of `ctx`: as
// the rest of the program finds pictures (picturePath, temp_files.h).
std::function<QString(const QString& stored)> picturePathsOf(const RuntimeContext& ctx);
// The message naming the pictures of a run that have no file.
std::string missingPicturesMessage(const QStringList& stored);
// The folders a layout is looked for in: the start folder, then the search
// path (each also with its rpt/ folder, reportkit/layout.h).
QStringList layoutFolders(const RuntimeContext& ctx);

// The rows of a report run as the report engine reads them, asking the work
// in progress (shell/work_progress.h) whether to go on at each new row: once
// it says stop, the read throws WorkCancelled, which the run catches, since
// rendering and the page count have no way of their own to stop.
class PolledRows : public kv::report::RowSource {
 public:
  explicit PolledRows(const kv::report::RowSource& rows) : rows_(rows) {}
  int rowCount() const override { return rows_.rowCount(); }
  int fieldCount() const override { return rows_.fieldCount(); }
  QString fieldName(int field) const override { return rows_.fieldName(field); }
  QVariant value(int row, int field) const override;

 private:
  const kv::report::RowSource& rows_;
  mutable int last_ = -1;
};

// The run of mode 3 in progress for `ctx` (null outside it).
const ReportRun* activeReportRun(const RuntimeContext& ctx);

// The services output needs, replaceable by tests.  Defaults: the real
// printer, PreviewDialog, QFileDialog, the desktop's spreadsheet program.
struct ReportOutputHooks {
  std::function<kv::Status(const QString& printer, const kv::report::Document&, kv::report::PageRange)> print;
  // Given: the preview is handed the whole rendered run.  Else the preview
  // is laid out page by page as it is shown (previewPages, when given,
  // in place of the preview window), except for a layout with pictures,
  // whose missing files are named before it shows.
  std::function<void(const kv::report::Document&, const QString& title)> preview;
  std::function<void(kv::report::PageSource& pages, const QString& title)> previewPages;
  std::function<std::optional<std::string>(const std::string& suggestedName)> askSaveFile;
  std::function<kv::Status(const std::string& path)> openSpreadsheet;
  // getpageno's window: (total, first, last) -> typed (first, last).
  std::function<std::pair<int, int>(int total, int first, int last)> askPageRange;
  int scriptTimeoutMs = 10000;
};

class ReportOutput {
 public:
  explicit ReportOutput(RuntimeContext& ctx) : ctx_(ctx) {}

  ReportOutputHooks hooks;
  // The printer reports print to; empty: the system's default.
  QString printerName;

  // Returns the first failure (a missing layout, a render or print error)
  // after showing it as "W..."; ok otherwise (also when the user declined).
  // Under a WorkProgress the page count, the rendering of modes 1 and 2 and
  // the raw export stop when it says so: nothing is printed, shown or
  // written, and kCancelledMessage is returned without a message.
  kv::Status xReport2(const ReportCall& call, const OutputRequest& request, const std::string& layout);

  // The older entry: 1 printer (position 78 "1": asks a range through
  // getpageno), 2 preview, 3 export by kind 0 (position 58; 0 there: 3),
  // 1 spreadsheet list (`list` must be given), 2 nothing, 3 plain text.
  kv::Status xReport(const ReportCall& call, int mode, const std::string& layout, int exportKind,
                     ExcelList* list = nullptr);

  // Asks a range starting at 1..nTotpage (100 without a number); a range
  // typed backwards is swapped after the message.  Returns (first, last).
  std::pair<int, int> getpageno(const kv::report::Variables& vars);

  // Position 60 "0": the page-setup dialog for the current printer; else the
  // printer chooser, whose choice becomes printerName (cancel: unchanged).
  void getPrn(QWidget* parent = nullptr);

  // Copies the current printer's paper settings into the printer lines of
  // a layout file (see the layout's "printer" comment block); nothing when
  // position 92 is "0".
  kv::Status set92pzno(const std::string& layoutFile);

  RuntimeContext& context() { return ctx_; }

  // The layout of that bare name in the start folder and along the search path.
  kv::Result<kv::report::Layout> findLayout(const std::string& name) const;

 private:
  kv::Status output(const ReportCall& call, int mode, const std::string& layout, int firstPage, int lastPage,
                    const std::string& exportScript);
  kv::Status exportRows(const ReportCall& call, const std::string& script);
  kv::Status fail(const kv::Status& st) const;

  RuntimeContext& ctx_;
};

// The text getpageno shows for a backward range (b > e).
std::string pageRangeAdjustedMessage(int first, int last);

// Runs an export script text on rows and variables (the sandbox above).
struct ExportScriptOutcome {
  bool ok = true;
  std::string error;
};
ExportScriptOutcome runExportScript(RuntimeContext& ctx, const std::string& source, const std::string& fileName,
                                    const kv::report::RowSource& rows, const kv::report::Variables& vars,
                                    const ReportOutputHooks& hooks);

}  // namespace kv::shell
