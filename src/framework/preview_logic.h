// What the report previewer does, apart from its window: the page-range
// rules, the text search over the page model, the export options record
// and the hints, and the steps of printing again, exporting, the JPEG
// conversion, opening a saved report document and the mail button.
//
// The previewer (kvpreview.h) is a thin window over PreviewController; the
// dialogs it shows (the page-range chooser, the export dialog) are handed
// in as functions, so tests drive every step without a window.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/status.h"
#include "reportkit/convert.h"
#include "reportkit/page_model.h"
#include "reportkit/report.h"

namespace kv::shell {
struct RuntimeContext;
}

namespace kv::framework {

using kv::report::Document;
using kv::report::ExportFormat;
using kv::report::PageRange;

// ---- Page ranges --------------------------------------------------------------

// A typed range "b-e" as the previewer reads it: b and e are the numeric
// values of the texts before and after the first "-" (a text without digits
// at its start gives 0); b 0 becomes 1, e 0 becomes b, and a backward range
// is turned round.  "0-5" is 1..5, "7-0" is 7..7, "9-3" is 3..9.
PageRange normalisePageScope(const QString& scope);

// What the page-range chooser's answer asks of "print again": nothing
// ("NOPRT"), every page (a scope without "-": "ALL", or empty when the
// chooser was closed by its close box), or the normalised range.
struct PrintChoice {
  bool print = true;
  PageRange range;  // {0, 0}: all pages
};
PrintChoice printChoiceFor(const QString& pageScope);

// ---- Search --------------------------------------------------------------------

struct TextHit {
  int page = 0;   // page number
  int item = -1;  // index into that page's items
  bool operator==(const TextHit&) const = default;
};

// The first text item after `after` (in page order, then item order) that
// contains `needle`, wrapping round to the first page; nullopt when none
// does.  Letter case is ignored.  Start a search with after = {}.
std::optional<TextHit> findText(const Document& doc, const QString& needle, TextHit after = {});
// The same over the pages of a source, each asked for in turn (a paged
// report lays them out one by one and keeps only the last few); a page that
// cannot be laid out is passed over.
std::optional<TextHit> findText(kv::report::PageSource& pages, const QString& needle, TextHit after = {});

// ---- The export record and the toolbar's formats ---------------------------------

// cusoptions: the option record a toolbar button hands to the export dialog.
struct CusOptions {
  QString pageScope;   // empty: all pages; else the range as typed
  QString formatCode;  // the export format's code
  QString outputFile;  // the name; empty after a cancel
};

struct ExportButton {
  ExportFormat format;
  QString objectName;  // txtbtn, Xffbtn ... (the others carry their code)
  QString tooltip;
  QString hint;  // shown in the export dialog
};
// The toolbar's conversion buttons, in toolbar order: XLS, DOC, PDF, HTML,
// JPG, TXT, XFF.
const std::vector<ExportButton>& exportButtons();
const ExportButton& exportButton(ExportFormat format);

// The export dialog's file name at opening: the record's name without
// folder and extension, ".", and the extension of the format's files.
QString offeredFileName(const CusOptions& rec);
// The 1-based entry of the dialog's format list for a format code
// ("Excel,HTML,PDF,Word,XFF File,XML File,TXT,TIF,JPG"); 0 when unknown.
int formatListIndex(const QString& code);
QStringList formatListEntries();

// The message of a conversion that failed (the file and the reason).
std::string exportFailedMessage(const QString& file, const std::string& reason);
// The message of a saved report document that cannot be opened.
std::string openFailedMessage(const std::string& reason);

// ---- The previewer's steps --------------------------------------------------------

// The report the previewer was opened with.
struct PreviewSource {
  QString layoutName;  // preportname
  // Runs the layout over the report rows from their first row, keeping the
  // pages in the range ({} all).  Called for each print and conversion, and
  // for the preview when `pages` is not given.
  std::function<kv::Result<Document>(PageRange range)> render;
  // Makes the dry run and answers the report's pages, each laid out when the
  // previewer shows it: a long run is never held whole.  Null: the preview
  // renders the whole report (a layout with pictures, whose missing files
  // are named before it shows).
  std::function<kv::Result<std::unique_ptr<kv::report::PageSource>>()> pages;
  // Select the report rows before a run and the work area that was
  // selected before afterwards (optional).
  std::function<void()> selectRows;
  std::function<void()> restoreSelection;
};

// The source the report output hands the previewer: `layout` run over
// `rows` with `vars` (nTotpage among them), its pictures found by
// `picturePath` (RenderOptions); `rows` must outlive the previewer.
PreviewSource previewSourceFor(const QString& layoutName, kv::report::Layout layout, const kv::report::RowSource& rows,
                               kv::report::Variables vars, const QString& dateFormat = QString(),
                               std::function<QString(const QString&)> picturePath = {});

class PreviewController {
 public:
  // `ctx` gives the message service and the per-user work folder
  // (ctx.tempFolder); it must outlive the controller.
  PreviewController(kv::shell::RuntimeContext& ctx, PreviewSource source);

  // The dialogs and services, replaceable by tests.  askPrintScope answers
  // pageScope as the page-range chooser leaves it; askOptions shows the
  // export dialog (and fills the record); print prints pages on the current
  // printer; mail opens an empty message.
  std::function<QString()> askPrintScope;
  std::function<void(CusOptions& rec, const QString& hint)> askOptions;
  std::function<kv::Status(const Document& doc, PageRange range)> print;
  std::function<kv::Status()> mail;
  // The printer reports print to (empty: the system's default); the
  // window's print function uses it.
  QString printerName;

  // Opens the preview (the dry run of a paged report, else the whole run);
  // the status of the run (the preview stays empty on a failure).
  kv::Status open();
  // The pages shown: the report's, or the saved document's opened since.
  // Every page between firstPage() and lastPage() is there.
  kv::report::PageSource& pages();
  // A page shown, laid out with the report rows selected; null when there is
  // no such page or it cannot be laid out.
  std::shared_ptr<const kv::report::Page> page(int number);
  // The next text holding `needle` after `after` in what is shown (findText),
  // the pages laid out with the report rows selected.
  std::optional<TextHit> find(const QString& needle, TextHit after);
  // The paper and title of what is shown, and the pages held whole: the
  // saved document, or a report rendered whole (a paged report holds none).
  const Document& shown() const { return shown_; }
  bool showingSaved() const { return showingSaved_; }

  void printAgain();
  // A file conversion (every toolbar format but JPG); answers the file
  // written, or empty when nothing was written (cancel, failure).
  QString exportTo(ExportFormat format);
  // One JPEG per page; answers the files written.
  QStringList exportJpeg();
  // Opens a saved report document in place of what is shown; a failure
  // shows why and keeps what was shown.
  bool openSaved(const QString& path);
  void sendMail();

  // The work folder: the run's per-user temporary folder.  A file name typed
  // without a folder is written there.
  QString workFolder() const;
  QString resolve(const QString& typedName) const;

 private:
  kv::Result<Document> run(PageRange range);
  int msg(const std::string& text) const;

  kv::shell::RuntimeContext& ctx_;
  PreviewSource source_;
  Document shown_;
  std::unique_ptr<kv::report::PageSource> paged_;  // the report's pages, when paged
  std::unique_ptr<kv::report::DocumentPages> whole_;  // over shown_ otherwise
  bool showingSaved_ = false;
};

}  // namespace kv::framework
