/*
 * Turns the result rows of a report call into a printout, a preview, a spreadsheet, a text file or
 * whatever an export script makes of them. xReport picks the route from the mode and the settings
 * and hands printing and preview to xReport2, which runs output and catches the cancel that
 * PolledRows throws while rows are read. output loads the layout, counts pages when asked, and
 * then either pages through the report or renders it whole; its mode 6 goes to exportRows. The
 * routes share the caller's row cursor, which is put back to the top after use, and the printer
 * name that getPrn sets.
 */
#include "shell/script_sandbox.h"
#include "shell/script_watchdog.h"
#include "shell/report_output.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QJSEngine>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <QSpinBox>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "engine/big5.h"
#include "engine/os_file.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "reportkit/convert.h"
#include "reportkit/cursor_source.h"
#include "reportkit/expr.h"
#include "reportkit/painter.h"
#include "reportkit/preview.h"
#include "reportkit/printers.h"
#include "shell/msgbox.h"
#include "shell/work_progress.h"
#include "shell/search_path.h"
#include "shell/script_messages.h"
#include "shell/temp_files.h"
#include "shell/window_registry.h"
#include "shell/xls_list.h"

namespace kv::shell {

namespace {

constexpr const char* kCountingMessage = "C報表資料整理中,請稍後!....";
// Base name of the template files in the folder prg that exportRows copies, under any extension,
// to start a new export script.
constexpr const char* kTemplateName = "stdrptexport";

// The runs of mode 3 in progress, by context: set only while the previewer
// window runs, so the previewer opened through the registry finds its rows.
std::map<const RuntimeContext*, const ReportRun*>& activeRuns() {
  // The entries point at objects that live on the stack of output, so an entry must not outlast
  // its ActiveRunScope.
  static std::map<const RuntimeContext*, const ReportRun*> runs;
  return runs;
}

// Registers a run for as long as the scope lives. Declare it after the run it names: locals are
// destroyed in reverse order, so the entry is gone before the run is.
class ActiveRunScope {
 public:
  ActiveRunScope(const RuntimeContext& ctx, const ReportRun& run) : ctx_(&ctx) { activeRuns()[ctx_] = &run; }
  ~ActiveRunScope() { activeRuns().erase(ctx_); }

 private:
  const RuntimeContext* ctx_;
};

// Keeps "missing or not a number" apart from 0; the callers put a default in place of the first
// and leave a real 0 alone.
std::optional<double> numericVar(const kv::report::Variables& vars, const QString& name) {
  if (!vars.contains(name)) return std::nullopt;
  const QVariant v = vars.value(name);
  if (!kv::report::isNumber(v)) return std::nullopt;
  return v.toDouble();
}

// Fills with blanks on the left to five characters: 7 becomes four blanks and "7", and numbers of
// five or more characters stay whole.
std::string pad5(int n) {
  std::string s = std::to_string(n);
  return s.size() < 5 ? std::string(5 - s.size(), ' ') + s : s;
}

std::string nativeUtf8(const std::string& path) { return path; }

// A bare file name from what a script suggests (no folder part).
std::string bareName(const std::string& name) {
  // Cuts after the last separator of either kind, so "a/b\c.csv" gives "c.csv" and "out/" gives an
  // empty name. The result is just a suggestion for the save dialog.
  std::string n = name;
  const size_t cut = n.find_last_of("/\\");
  if (cut != std::string::npos) n = n.substr(cut + 1);
  if (n == "." || n == "..") n.clear();
  return n;
}

// Numbers, dates and truth values go out bare, other values in quotes. A null gives an empty field
// without quotes, so it differs from an empty text, which gives two quotes.
QString csvField(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QString();
  // Has to come before the switch, whose cases name built-in types and would let an exact decimal
  // fall into the quoted default.
  if (kv::report::isNumber(v)) return v.toString();  // an exact decimal as its shortest text
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
      return v.toString();
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    case QMetaType::QDate:
      return v.toDate().isValid() ? v.toDate().toString(QStringLiteral("yyyyMMdd")) : QString();
    default: {
      // Trailing blanks go first, then inner quotes are doubled, then the outer quotes are added;
      // in another order the outer ones would be doubled too. The text 5" pipe followed by two
      // blanks becomes "5"" pipe".
      QString s = v.toString();
      while (s.endsWith(QLatin1Char(' '))) s.chop(1);
      s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      return QLatin1Char('"') + s + QLatin1Char('"');
    }
  }
}

// A value as a script reads it: a number is a script number (the exact
// decimals of the report are a type the script engine does not know).
QVariant forScript(const QVariant& v) {
  // A double holds about 15 to 17 significant digits, so a longer decimal is rounded here, and
  // csv() called on such a value writes the rounded number.
  if (v.metaType() == QMetaType::fromType<kv::Decimal>()) return v.toDouble();
  return v;
}

// The script's view of the rows, variables, spreadsheet list and file.  Not
// reachable from the script itself: the prelude closes over it.
class ExportApi : public QObject {
  Q_OBJECT
 public:
  // Keeps references, not copies: the context, rows, variables and hooks must outlive this object.
  // The member sandbox has to be set before a script runs, since xlsPrint and fileChoose pause its
  // watchdog.
  ExportApi(RuntimeContext& ctx, const kv::report::RowSource& rows, const kv::report::Variables& vars,
            const ReportOutputHooks& hooks)
      : ctx_(ctx), rows_(rows), vars_(vars), hooks_(hooks) {}

  Q_INVOKABLE int count() const { return rows_.rowCount(); }
  Q_INVOKABLE QStringList fields() const {
    QStringList out;
    // Lower case here gives the script one spelling for the keys of the objects that rows.row()
    // builds.
    for (int f = 0; f < rows_.fieldCount(); ++f) out << rows_.fieldName(f).toLower();
    return out;
  }
  Q_INVOKABLE QVariant value(int row, const QString& name) const {
    const int f = rows_.fieldIndex(name);
    // Rows count from 0. A row out of range or an unknown field gives an invalid value, which the
    // script reads as undefined, not as an error.
    if (row < 0 || row >= rows_.rowCount() || f < 0) return QVariant();
    return forScript(rows_.value(row, f));
  }
  Q_INVOKABLE QVariantMap variables() const {
    QVariantMap out;
    // Copies the variables once, when the prelude runs, so later changes do not reach the script.
    // The prelude looks names up in lower case and finds them only under lower-case keys.
    for (auto it = vars_.all().begin(); it != vars_.all().end(); ++it) out.insert(it.key(), forScript(it.value()));
    return out;
  }
  Q_INVOKABLE QString csv(const QVariant& v) const { return csvField(v); }

  Q_INVOKABLE void xlsColumn(const QString& spec) { columns_.push_back(spec.toStdString()); }
  Q_INVOKABLE void xlsHead(const QString& text) { heads_.push_back(text.toStdString()); }
  Q_INVOKABLE void xlsTitle(const QString& text) { title_ = text.toStdString(); }
  // Builds a fresh list from the columns, heads and title gathered so far. They are not cleared
  // afterwards, so a second eprint in the same script starts from the same columns.
  Q_INVOKABLE bool xlsPrint() {
    ExcelList list(ctx_);
    list.nfieldn = static_cast<int>(columns_.size());
    list.cFldtype = columns_;
    list.cHead = heads_;
    list.nheadline = static_cast<int>(heads_.size());
    list.cfunction = title_;
    for (auto it = vars_.all().begin(); it != vars_.all().end(); ++it) list.variables.insert(it.key(), it.value());
    if (hooks_.openSpreadsheet) list.open = hooks_.openSpreadsheet;
    ScriptWatchdog::Pause waiting(sandbox->watchdog());  // its messages wait for the user
    kv::Result<int> r = list.eprint(rows_);
    // A workbook that could not be written or opened is said, as the other
    // exports say it; the script learns it from the answer.
    if (!r.ok()) ctx_.msgbox("W" + r.status().message());
    return r.ok();
  }

  Q_INVOKABLE bool fileChoose(const QString& suggested) {
    const std::string name = bareName(suggested.toStdString());
    std::optional<std::string> chosen;
    ScriptWatchdog::Pause waiting(sandbox->watchdog());  // the user's time in the dialog is not the script's
    if (hooks_.askSaveFile) {
      chosen = hooks_.askSaveFile(name);
    } else {
      const QString p = QFileDialog::getSaveFileName(nullptr, QStringLiteral("請選擇匯出的檔案"), QString::fromStdString(name));
      if (!p.isEmpty()) chosen = p.toStdString();
    }
    // A cancel returns before anything is changed, so a file chosen earlier keeps its name and its
    // text.
    if (!chosen || chosen->empty()) return false;
    file_ = *chosen;
    // Choosing again starts a new text: what was written for the earlier file is dropped.
    text_.clear();
    return true;
  }
  // Gathers the text in memory, since the file itself is written by flush after the script has
  // ended well; a failing script therefore leaves an existing file untouched. Before a file is
  // chosen the answer is false and the text is lost.
  Q_INVOKABLE bool fileWrite(const QString& text) {
    if (file_.empty()) return false;
    text_ += text;
    return true;
  }

  // The watch over the running script, paused while the user is asked.
  ScriptSandbox* sandbox = nullptr;  // the sandbox the script runs in

  // Writes the chosen file (after a successful run).
  kv::Status flush() const {
    // A script that chose no file has nothing to write, which counts as success.
    if (file_.empty()) return kv::Status::Ok();
    QFile f(QString::fromStdString(file_));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return kv::Status(kv::Code::kIoError, file_ + ": " + f.errorString().toStdString());
    const QByteArray bytes = text_.toUtf8();
    // A short write is a failure too, hence the comparison with the full size and not just with
    // -1.
    if (f.write(bytes) != bytes.size()) return kv::Status(kv::Code::kIoError, "無法寫入 " + file_);
    return kv::Status::Ok();
  }

 private:
  RuntimeContext& ctx_;
  const kv::report::RowSource& rows_;
  const kv::report::Variables& vars_;
  const ReportOutputHooks& hooks_;
  std::vector<std::string> columns_, heads_;
  std::string title_;
  std::string file_;
  QString text_;
};

// Builds the script's globals from the native object, which stays hidden.
constexpr const char* kPrelude = R"JS(
(function (api) {
  "use strict";
  var g = {};
  var fields = Object.freeze(api.fields());
  function deepFreeze(o) { Object.freeze(o); return o; }
  g.rows = deepFreeze({
    count: api.count(),
    fields: fields,
    value: function (i, name) { return api.value(i, String(name)); },
    row: function (i) {
      var r = {};
      for (var k = 0; k < fields.length; ++k) r[fields[k]] = api.value(i, fields[k]);
      return Object.freeze(r);
    }
  });
  // Variable names ignore letter case, as the layouts read them.
  var values = Object.freeze(api.variables());
  g.vars = new Proxy(values, {
    get: function (t, p) { return typeof p === "string" ? t[p.toLowerCase()] : undefined; },
    has: function (t, p) { return typeof p === "string" && (p.toLowerCase() in t); },
    set: function () { return false; },
    defineProperty: function () { return false; },
    deleteProperty: function () { return false; }
  });
  g.xls = deepFreeze({
    column: function (spec) { api.xlsColumn(String(spec)); },
    head: function (text) { api.xlsHead(String(text)); },
    title: function (text) { api.xlsTitle(String(text)); },
    eprint: function () { return api.xlsPrint(); }
  });
  g.file = deepFreeze({
    choose: function (name) { return api.fileChoose(String(name)); },
    write: function (text) { return api.fileWrite(String(text)); },
    writeLine: function (text) { return api.fileWrite(String(text) + "\r\n"); }
  });
  g.csv = function (v) { return api.csv(v); };
  return g;
})
)JS";



// The rows as CSV text: field names, then one line per row.
QString rowsAsCsv(const kv::report::RowSource& rows) {
  // Reads through the RowSource interface, so a caller that wraps its rows in PolledRows can have
  // the loop stopped by an exception; the partly built text is then discarded.
  QString out;
  QStringList names;
  for (int f = 0; f < rows.fieldCount(); ++f) names << rows.fieldName(f).toLower();
  out += names.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  for (int r = 0; r < rows.rowCount(); ++r) {
    QStringList line;
    for (int f = 0; f < rows.fieldCount(); ++f) line << csvField(rows.value(r, f));
    out += line.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  }
  return out;
}

// The typed range, asked in the window "列印頁數選擇視窗".
std::pair<int, int> askPageRangeWindow(int total, int first, int last) {
  // OK is the sole button, and the result of exec is not looked at: closing the window returns the
  // numbers as they stand. The layout makes the widgets children of dlg, which still exists when
  // the values are read.
  QDialog dlg;
  dlg.setWindowTitle(QStringLiteral("列印頁數選擇視窗"));
  dlg.setModal(true);
  auto* grid = new QGridLayout(&dlg);
  grid->addWidget(new QLabel(QStringLiteral("總頁數:") + QString::number(total)), 0, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("列印頁數:從")), 1, 0);
  auto* from = new QSpinBox;
  from->setRange(0, 9999);
  from->setValue(first);
  grid->addWidget(from, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral(" 至")), 1, 2);
  auto* to = new QSpinBox;
  to->setRange(0, 9999);
  to->setValue(last);
  grid->addWidget(to, 1, 3);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  grid->addWidget(buttons, 2, 0, 1, 4);
  dlg.exec();
  return {from->value(), to->value()};
}

// The preview window is called by the report's heading, never by its
// layout file's name.
QString previewTitle(const kv::report::Document& doc, const kv::report::Layout& layout) {
  // The report's own heading wins; without one the title depends on whether the layout is a label
  // or a report.
  if (!doc.title.isEmpty()) return doc.title;
  return layout.kind == kv::report::Layout::Kind::kLabel ? QStringLiteral("標籤預覽") : QStringLiteral("報表預覽");
}

}  // namespace

// The start folder comes ahead of the search path, and an empty start folder is left out.
QStringList layoutFolders(const RuntimeContext& ctx) {
  QStringList folders;
  if (!ctx.startFolder.empty()) folders << QString::fromStdString(ctx.startFolder);
  for (const std::string& f : ctx.searchPath) folders << QString::fromStdString(f);
  return folders;
}

const ReportRun* activeReportRun(const RuntimeContext& ctx) {
  // Null when no previewer of mode 3 is running for this context. The pointer is valid while that
  // window runs and must not be kept beyond it.
  auto it = activeRuns().find(&ctx);
  return it == activeRuns().end() ? nullptr : it->second;
}

// Takes the numbers as typed, in the wrong order, and prints them turned round: typed 8 to 3, the
// text says from 3 to 8. Call it before the swap.
std::string pageRangeAdjustedMessage(int first, int last) {
  return "頁數起迄輸入錯誤,電腦自動調整為從" + pad5(last) + " 至 " + pad5(first);
}

// Runs one export script from start to end: builds the sandbox, hands it the globals, evaluates
// the source under its limits and writes the chosen file if nothing failed. Errors come back in
// the outcome and are shown by the caller.
ExportScriptOutcome runExportScript(RuntimeContext& ctx, const std::string& source, const std::string& fileName,
                                    const kv::report::RowSource& rows, const kv::report::Variables& vars,
                                    const ReportOutputHooks& hooks) {
  ExportScriptOutcome out;
  ScriptSandbox sandbox(ScriptSandbox::Mode::kExport);
  QJSEngine& engine = sandbox.engine();
  // Declared after the sandbox, so it is destroyed while the engine still exists.
  ExportApi api(ctx, rows, vars, hooks);
  api.sandbox = &sandbox;
  // The prelude (ours, not the installation's) wraps the native object,
  // which stays hidden, in the script's globals.
  QJSValue prelude = engine.evaluate(QString::fromUtf8(kPrelude));
  QJSValue native = engine.newQObject(&api);
  // api lives on the stack. An object without a parent handed to newQObject belongs to the engine
  // by default, and its garbage collector would then delete api.
  QJSEngine::setObjectOwnership(&api, QJSEngine::CppOwnership);
  QJSValue globals = prelude.call({native});
  if (globals.isError()) {
    out.ok = false;
    out.error = scriptErrorText(globals);
    return out;
  }
  for (const char* name : {"rows", "vars", "xls", "file", "csv"})
    sandbox.expose(QString::fromLatin1(name), globals.property(QString::fromLatin1(name)));
  const ScriptSandbox::Run run = sandbox.evaluateWithLimits(source, fileName, hooks.scriptTimeoutMs);
  // Looked at before the value, so that a stopped run is reported by the limit it hit; memory
  // comes first when both are set.
  if (run.memoryExceeded || run.timedOut) {
    out.ok = false;
    out.error = run.memoryExceeded ? scriptMemoryMessage()
                                   : "執行超過時限 " + std::to_string(hooks.scriptTimeoutMs) + " 毫秒";
    return out;
  }
  const QJSValue& result = run.value;
  // A thrown error comes back as the value of the run or stays pending in the engine, so both are
  // asked. A script whose last expression is an Error object counts as failed as well.
  if (result.isError() || engine.hasError()) {
    out.ok = false;
    QJSValue err = result.isError() ? result : engine.catchError();
    out.error = scriptErrorText(err);
    return out;
  }
  // Reached after a clean run; an error in writing the file fails the export like an error in the
  // script.
  kv::Status st = api.flush();
  if (!st.ok()) {
    out.ok = false;
    out.error = st.message();
  }
  return out;
}

kv::Result<kv::report::Layout> ReportOutput::findLayout(const std::string& name) const {
  return kv::report::loadLayoutByName(QString::fromStdString(kv::text::trim(name)), layoutFolders(ctx_));
}

// Shows the message and returns the same status, so "return fail(...)" reports a failure once; a
// caller must not show it again.
kv::Status ReportOutput::fail(const kv::Status& st) const {
  ctx_.msgbox("W" + st.message());
  return st;
}

std::function<QString(const QString& stored)> picturePathsOf(const RuntimeContext& ctx) {
  // Copies the start folder into the function, which can therefore be kept in render options or a
  // ReportRun without depending on ctx.
  return [start = ctx.startFolder](const QString& stored) {
    return QString::fromStdString(picturePath(start, stored.toStdString()));
  };
}

std::string missingPicturesMessage(const QStringList& stored) {
  constexpr int kNamed = 5;  // a list of many goods names the first few
  // Five names are listed in full. With seven, the first five are followed by the total, 7, not by
  // the two left over.
  QString names = stored.mid(0, kNamed).join(QStringLiteral("、"));
  if (stored.size() > kNamed) names += QStringLiteral(" 等 %1 個").arg(stored.size());
  return "W找不到圖片檔:" + names.toStdString();
}

QVariant PolledRows::value(int row, int field) const {
  // Asks once when the row changes, not for each field, which keeps the polling cheap on wide
  // rows. Going back to an earlier row asks again. The exception needs a caller that catches it,
  // as xReport2 does.
  if (row != last_) {
    last_ = row;
    if (!WorkProgress::goesOn(static_cast<uint64_t>(row) + 1, static_cast<uint64_t>(rows_.rowCount())))
      throw WorkCancelled{};
  }
  return rows_.value(row, field);
}

// A cancel is returned as kInvalid with kCancelledMessage and is not shown here, since it does not
// pass through fail. The cursor is put back to the top because the exception skipped the goTop
// calls in output.
kv::Status ReportOutput::xReport2(const ReportCall& call, const OutputRequest& request, const std::string& layoutName) {
  try {
    return output(call, request.mode, layoutName, request.firstPage, request.lastPage, request.exportScript);
  } catch (const WorkCancelled&) {
    (void)call.rows->goTop();
    return kv::Status(kv::Code::kInvalid, kCancelledMessage);
  }
}

kv::Status ReportOutput::output(const ReportCall& call, int mode, const std::string& layoutName, int firstPage,
                                int lastPage, const std::string& exportScript) {
  // An unknown mode does nothing and counts as success.
  if (mode != 1 && mode != 2 && mode != 3 && mode != 6) return kv::Status::Ok();
  if (!call.rows || !call.vars) return kv::Status(kv::Code::kInvalid, "報表輸出:未選定結果資料表");
  // The run's variables: nTotpage is 0 for the call when the caller has no number.
  kv::report::Variables vars = *call.vars;
  // Read before the default is set: a missing count becomes 0, while a negative one given by the
  // caller stays visible below as the request to count.
  std::optional<double> total = numericVar(vars, QStringLiteral("nTotpage"));
  if (!total) vars.set(QStringLiteral("nTotpage"), 0);

  if (mode == 6) return exportRows(call, exportScript);

  kv::Result<kv::report::Layout> layout = findLayout(layoutName);
  if (!layout.ok()) return fail(layout.status());
  kv::report::CursorRowSource rows(*call.rows);
  if (!rows.error().ok()) return fail(rows.error());
  const PolledRows polled(rows);

  // A total of -1 or less asks for a counting pass. It runs with nTotpage at 0, and the number
  // found, say 12, goes to the local copy and to the caller's variables, so the next call with
  // them does not count again.
  if (total && *total <= -1) {
    ctx_.msgbox(kCountingMessage);
    vars.set(QStringLiteral("nTotpage"), 0);
    kv::Result<int> pages = kv::report::countPages(layout.value(), polled, vars);
    if (!pages.ok()) return fail(pages.status());
    vars.set(QStringLiteral("nTotpage"), pages.value());
    call.vars->set(QStringLiteral("nTotpage"), pages.value());
    (void)call.rows->goTop();
  }

  const QString title = QString::fromStdString(kv::text::trim(layoutName));
  // Without a registered previewer, mode 3 falls through and is shown by the built-in preview,
  // like mode 2.
  if (mode == 3 && ctx_.windows && ctx_.windows->has("kvpreview")) {
    WorkProgress::finished();  // the previewer lays its pages out itself
    // Holds the unwrapped rows, so that paging in the previewer cannot throw a cancel. The run is
    // a local: the previewer can use it only until open returns.
    ReportRun run{title, layout.value(), &rows, vars, printerName, picturePathsOf(ctx_)};
    ActiveRunScope scope(ctx_, run);
    ctx_.windows->open("kvpreview", ctx_, {kv::text::trim(layoutName)});
    (void)call.rows->goTop();
    return kv::Status::Ok();
  }

  kv::report::RenderOptions options;
  // A 0 at either end means the whole report; other modes ignore the page numbers.
  if (mode == 1 && firstPage != 0 && lastPage != 0) options.range = {firstPage, lastPage};
  options.picturePath = picturePathsOf(ctx_);
  // A large run is never laid out whole: the preview lays out the page it
  // shows, the printer each page as it prints it.
  const bool whole = kv::report::layoutHasPictures(layout.value()) || (mode == 1 ? bool(hooks.print) : bool(hooks.preview));
  if (!whole) {
    // Takes rows, not polled: pages are laid out later, when the progress bar is gone and a cancel
    // would have no meaning.
    kv::Result<std::unique_ptr<kv::report::PagedReport>> paged =
        kv::report::PagedReport::open(layout.value(), rows, vars, options);
    if (!paged.ok()) {
      (void)call.rows->goTop();
      return fail(paged.status());
    }
    // The dry run that places the pages is quick; what follows lays out
    // pages as the user or the printer asks for them, which cannot be
    // stopped from the bar: it goes away now.
    WorkProgress::finished();
    // Refers into paged, which has to stay alive until the printing or the preview below has
    // returned.
    kv::report::PageSource& pages = *paged.value();
    kv::Status st = kv::Status::Ok();
    if (mode == 1) {
      st = kv::report::printToPrinter(printerName, pages, options.range);
    } else {
      const QString shownTitle = previewTitle(pages.frame(), layout.value());
      if (hooks.previewPages)
        hooks.previewPages(pages, shownTitle);
      else
        kv::report::showPreview(pages, nullptr, shownTitle);
    }
    (void)call.rows->goTop();
    // The cursor is already back at the top when the error box appears.
    return st.ok() ? st : fail(st);
  }
  kv::Result<kv::report::Document> doc = kv::report::renderReport(layout.value(), polled, vars, options);
  (void)call.rows->goTop();
  if (!doc.ok()) return fail(doc.status());
  WorkProgress::finished();
  // Missing pictures are a warning: the report is still printed or shown without them.
  if (!doc->missingPictures.isEmpty()) ctx_.msgbox(missingPicturesMessage(doc->missingPictures));
  if (mode == 1) {
    kv::Status st = hooks.print ? hooks.print(printerName, doc.value(), options.range)
                                : kv::report::printToPrinter(printerName, doc.value(), options.range);
    if (!st.ok()) return fail(st);
    return st;
  }
  const QString shownTitle = previewTitle(doc.value(), layout.value());
  if (hooks.preview)
    hooks.preview(doc.value(), shownTitle);
  else
    kv::report::showPreview(doc.value(), nullptr, shownTitle);
  return kv::Status::Ok();
}

// Tries three things in turn: run the export script if one is found, else offer the raw rows as
// CSV, else offer to make a script from the template. Declining both offers is success with
// nothing done.
kv::Status ReportOutput::exportRows(const ReportCall& call, const std::string& script) {
  const std::string name = kv::text::trim(script);
  const std::string fileName = name + ".js";
  // A blank name skips the search and goes straight to the offers.
  const std::string path = name.empty() ? std::string() : findScript(ctx_, fileName);
  if (!path.empty()) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return fail(kv::Status(kv::Code::kIoError, "無法讀取 " + path));
    const std::string source = f.readAll().toStdString();
    kv::report::CursorRowSource rows(*call.rows);
    kv::report::Variables vars = *call.vars;
    if (!numericVar(vars, QStringLiteral("nTotpage"))) vars.set(QStringLiteral("nTotpage"), 0);
    WorkProgress::finished();  // the script asks for its file and shows its messages
    ExportScriptOutcome outcome = runExportScript(ctx_, source, fileName, rows, vars, hooks);
    (void)call.rows->goTop();
    if (!outcome.ok) {
      // Shown directly rather than by fail, because the message also names the script file while
      // the status holds the bare error.
      ctx_.msgbox("W匯出程式執行錯誤:" + fileName + " " + outcome.error);
      return kv::Status(kv::Code::kInvalid, outcome.error);
    }
    return kv::Status::Ok();
  }
  if (ctx_.msgbox("Y匯出格式檔未製作,檔名:" + fileName + "  !以原始資料匯出EXCEL") == kYes) {
    const std::string csv = tempfile(ctx_, "F") + ".csv";
    // The raw rows (customers' names and phones) stay only for the
    // spreadsheet program that opens them: the run erases them as it ends.
    eraseWhenRunEnds(ctx_, csv);
    // Wrapped in PolledRows below, so a cancel goes up to xReport2. The text starts with the UTF-8
    // byte order mark, by which Excel recognises the encoding.
    kv::report::CursorRowSource rows(*call.rows);
    // The whole text is made before the file is opened: a stopped run
    // leaves no part of it.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + rowsAsCsv(PolledRows(rows)).toUtf8();
    (void)call.rows->goTop();
    WorkProgress::finished();
    QFile f(QString::fromStdString(csv));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
      return fail(kv::Status(kv::Code::kIoError, "無法寫入 " + csv));
    // Closing writes out what is still buffered; the spreadsheet program must find the complete
    // file.
    f.close();
    kv::Status st = excelopen(csv, 1, hooks.openSpreadsheet);
    if (!st.ok()) return fail(st);
    return st;
  }
  if (ctx_.msgbox("Y自動產生匯出格式檔:" + fileName) != kYes) return kv::Status::Ok();
  const QString prg = QString::fromStdString(kv::joinPath(ctx_.startFolder, "prg"));
  QDir dir(prg);
  const QFileInfoList files = dir.entryInfoList(QDir::Files);
  int copied = 0;
  for (const QFileInfo& fi : files) {
    // completeBaseName drops the last extension alone: "stdrptexport.js" matches in any letter
    // case, "stdrptexport.old.js" does not.
    if (fi.completeBaseName().compare(QLatin1String(kTemplateName), Qt::CaseInsensitive) != 0) continue;
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    const QString target = dir.filePath(QString::fromStdString(name) + ext);
    // QFile::copy does not overwrite, so an older file of the target name has to go first. If a
    // later copy fails, the files copied before it remain.
    QFile::remove(target);
    if (!QFile::copy(fi.filePath(), target))
      return fail(kv::Status(kv::Code::kIoError, "無法寫入 " + target.toStdString()));
    ++copied;
  }
  if (copied == 0) {
    ctx_.msgbox(std::string("W匯出格式範本檔不存在:prg\\") + kTemplateName);
    return kv::Status(kv::Code::kNotFound, std::string("prg/") + kTemplateName + " is missing");
  }
  ctx_.msgbox("S自生匯出格式檔:prg\\" + name + ".*" + " 已完成,修改格式請至調整功能修改");
  return kv::Status::Ok();
}

std::pair<int, int> ReportOutput::getpageno(const kv::report::Variables& vars) {
  std::optional<double> total = numericVar(vars, QStringLiteral("nTotpage"));
  // Without a known total the window offers 1 to 100.
  const int n = total ? static_cast<int>(*total) : 100;
  auto [b, e] = hooks.askPageRange ? hooks.askPageRange(n, 1, n) : askPageRangeWindow(n, 1, n);
  // The message needs the numbers as typed, so it comes before the swap; 8 and 3 are returned as 3
  // and 8.
  if (e < b) {
    ctx_.msgbox("S" + pageRangeAdjustedMessage(b, e));
    std::swap(b, e);
  }
  return {b, e};
}

// Mode 1 prints, 2 previews and 3 exports. The exports here do not go through xReport2, so they
// read the rows without PolledRows: its exception would find no handler in this method.
kv::Status ReportOutput::xReport(const ReportCall& call, int mode, const std::string& layoutName, int exportKind,
                                 ExcelList* list) {
  if (!call.rows || !call.vars) return kv::Status(kv::Code::kInvalid, "報表輸出:未選定結果資料表");
  if (mode == 1) {
    // The page range is asked for when settings position 78 holds "1"; otherwise the whole report
    // is printed.
    if (ctx_.getmark(78, 1) != "1") return xReport2(call, {.mode = 1}, layoutName);
    // Both variables get a value before the window opens and then the answer, so the layout can
    // print the chosen range.
    call.vars->set(QStringLiteral("lnbegpageno"), 1);
    call.vars->set(QStringLiteral("lnendpageno"), 1);
    auto [b, e] = getpageno(*call.vars);
    call.vars->set(QStringLiteral("lnbegpageno"), b);
    call.vars->set(QStringLiteral("lnendpageno"), e);
    return xReport2(call, {.mode = 1, .firstPage = b, .lastPage = e}, layoutName);
  }
  if (mode == 2) return xReport2(call, {.mode = 2}, layoutName);
  if (mode != 3) return kv::Status::Ok();
  int kind = exportKind;
  if (kind == 0) {
    const std::string s = ctx_.getmark(58, 1);
    // A kind of 0 is taken from settings position 58: a digit from 1 to 9 is used as it stands,
    // and a 0, a blank or another character gives kind 3, the text file.
    kind = (s.size() == 1 && s[0] >= '0' && s[0] <= '9') ? s[0] - '0' : 0;
    if (kind == 0) kind = 3;
  }
  if (kind == 1) {
    // The spreadsheet needs the column setup of the caller; without it the status alone tells of
    // the failure, with no box.
    if (!list) return kv::Status(kv::Code::kInvalid, "報表輸出:試算表清單缺少欄位設定");
    kv::report::CursorRowSource rows(*call.rows);
    kv::Result<int> r = list->eprint(rows);
    (void)call.rows->goTop();
    return r.ok() ? kv::Status::Ok() : fail(r.status());
  }
  // Kinds other than 1 and 3 do nothing and count as success.
  if (kind != 3) return kv::Status::Ok();
  kv::Result<kv::report::Layout> layout = findLayout(layoutName);
  if (!layout.ok()) return fail(layout.status());
  const std::string file = tempfile(ctx_, "F") + ".txt";
  ctx_.msgbox("C檔案名稱:" + nativeUtf8(file));
  kv::report::CursorRowSource rows(*call.rows);
  kv::report::Variables vars = *call.vars;
  // Works on a copy, so the default of 0 does not reach the caller's variables.
  if (!numericVar(vars, QStringLiteral("nTotpage"))) vars.set(QStringLiteral("nTotpage"), 0);
  kv::report::RenderOptions options;
  options.picturePath = picturePathsOf(ctx_);
  kv::Result<kv::report::Document> doc = kv::report::renderReport(layout.value(), rows, vars, options);
  (void)call.rows->goTop();
  if (!doc.ok()) return fail(doc.status());
  kv::Status st = kv::report::writeText(doc.value(), QString::fromStdString(file));
  if (!st.ok()) return fail(st);
  ctx_.msgbox("S檔案名稱:" + nativeUtf8(file) + "  轉檔完成");
  return kv::Status::Ok();
}

void ReportOutput::getPrn(QWidget* parent) {
  // With settings position 60 at "0" the page setup of the current printer is opened and the
  // printer name stays; otherwise the user picks a printer for later printing.
  if (ctx_.getmark(60, 1) == "0") {
    QPrinter printer;
    if (!printerName.isEmpty()) printer.setPrinterName(printerName);
    kv::report::pageSetup(parent, printer);
    return;
  }
  std::optional<QString> chosen = kv::report::choosePrinter(parent, printerName);
  if (chosen) printerName = *chosen;  // a cancel keeps the printer
}

// Brings the printer lines of a layout up to date with the current printer. Keys listed in values
// get new values; other lines are kept, and a key absent from the file is not added.
kv::Status ReportOutput::set92pzno(const std::string& layoutFile) {
  if (ctx_.getmark(92, 1) == "0") return kv::Status::Ok();
  // The printer lines of a layout live beside it in "<layout>.prn": lines
  // KEY=value, read by the page setup of the layout's printer.
  QPrinter printer;
  if (!printerName.isEmpty()) printer.setPrinterName(printerName);
  const QPageSize size = printer.pageLayout().pageSize();
  const QSizeF mm = size.size(QPageSize::Millimeter);
  // Keeps the copy count at 1 or more.
  const int copies = std::max(1, printer.copyCount());
  // Width and length are in tenths of a millimetre, cut to whole numbers: A4, 210 by 297 mm, gives
  // 2100 and 2970. Paper size and source are Qt's own enumeration numbers.
  const std::map<std::string, std::string> values = {
      {"PAPERSIZE", std::to_string(static_cast<int>(size.id()))},
      {"PAPERWIDTH", std::to_string(static_cast<int>(mm.width() * 10))},
      {"PAPERLENGTH", std::to_string(static_cast<int>(mm.height() * 10))},
      {"DEFAULTSOURCE", std::to_string(static_cast<int>(printer.paperSource()))},
      {"COPIES", std::to_string(copies)},
  };
  const QString path = QString::fromStdString(layoutFile) + QStringLiteral(".prn");
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return kv::Status::Ok();  // no printer lines: nothing to rebuild
  const QString text = QString::fromUtf8(f.readAll());
  f.close();
  QString rebuilt;
  // Splitting at either character takes CR, LF and CRLF files alike; the empty piece between CR
  // and LF is dropped below together with blank lines.
  for (QString line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq > 0) {
      auto it = values.find(line.left(eq).trimmed().toUpper().toStdString());
      // Keeps the key as written, up to and including "=": "Copies = 2" becomes "Copies =1" when
      // the printer is set to one copy.
      if (it != values.end()) line = line.left(eq + 1) + QString::fromStdString(it->second);
    }
    // Each line ends in a single CR, whatever ending the file had before.
    rebuilt += line + QLatin1Char('\r');
  }
  // A file with nothing but blank lines is left as it is, not truncated.
  if (rebuilt.isEmpty()) return kv::Status::Ok();
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(rebuilt.toUtf8()) < 0)
    return kv::Status(kv::Code::kIoError, "無法寫入 " + path.toStdString());
  return kv::Status::Ok();
}

}  // namespace kv::shell

#include "report_output.moc"
