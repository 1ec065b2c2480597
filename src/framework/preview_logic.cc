/*
 * Page ranges, text search and export names are worked out in free functions, and
 * PreviewController strings them into the steps behind the previewer's buttons. Printing and
 * converting run the report afresh through run(), while viewing and searching go through pages(),
 * which answers either the paged report or a wrapper over the whole document in shown_. Work that
 * lays out report rows is bracketed by selectRows and restoreSelection. open() must come before
 * the report can be viewed, and openSaved() swaps in a stored document but leaves source_ as it
 * was. Failures are told through msg(), except that open() hands its status back.
 */
#include "framework/preview_logic.h"

#include <QDir>
#include <QFileInfo>

#include "reportkit/report_document.h"
#include "shell/desktop.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"

namespace kv::framework {

namespace {

// VAL(): the number at the start of a text (blanks skipped); 0 without one.
int leadingNumber(const QString& text) {
  // Counting stops at the first character that is not a digit, so " 12a" gives 12 and "+5" gives
  // 0. A run of digits too long for an int also gives 0, because toInt answers 0 when it fails.
  const QString t = text.trimmed();
  int i = 0;
  while (i < t.size() && t[i].isDigit()) ++i;
  return i == 0 ? 0 : t.left(i).toInt();
}

}  // namespace

// Only the first "-" splits the text, so "2-4-6" reads as 2 and "4-6", which is 2..4. Without a
// dash the end counts as 0 and follows the start: "3" is 3..3, and an empty text is 1..1.
PageRange normalisePageScope(const QString& scope) {
  const qsizetype dash = scope.indexOf('-');
  int b = leadingNumber(dash < 0 ? scope : scope.left(dash));
  int e = dash < 0 ? 0 : leadingNumber(scope.mid(dash + 1));
  // b is settled before e, since a zero e copies it; the swap comes last, when neither can be 0
  // any more. "-5" goes from 0, 5 to 1, 5.
  if (b == 0) b = 1;
  if (e == 0) e = b;
  if (e < b) std::swap(b, e);
  return PageRange{b, e};
}

PrintChoice printChoiceFor(const QString& pageScope) {
  if (pageScope == QLatin1String("NOPRT")) return {false, {}};
  // This test must come before the normalising: "ALL" has no digits and would turn into 1..1
  // there, printing one page instead of the whole report. A lone "5" also means every page here.
  if (!pageScope.contains('-')) return {true, {}};
  return {true, normalisePageScope(pageScope)};
}

std::optional<TextHit> findText(const Document& doc, const QString& needle, TextHit after) {
  kv::report::DocumentPages pages(doc);
  return findText(pages, needle, after);
}

// The hit to continue from may lie on a page outside the source, as the default page 0 does; the
// search then starts at the first item of the first page. Otherwise it starts one item past that
// hit, so passing each result back in steps through the matches.
std::optional<TextHit> findText(kv::report::PageSource& pages, const QString& needle, TextHit after) {
  const int first = pages.firstPage(), last = pages.lastPage();
  if (needle.isEmpty() || first == 0) return std::nullopt;
  int startPage = first;
  int startItem = 0;
  if (after.page >= first && after.page <= last) {
    startPage = after.page;
    startItem = after.item + 1;
  }
  const int n = last - first + 1;
  // Every page once from the start page, and the start page's items before
  // the start last.
  for (int k = 0; k <= n; ++k) {
    // The start page comes up twice, at k = 0 and k = n. With pages 1 to 3 and after = {2, 4} the
    // order is page 2 from item 5, page 3, page 1, then page 2 items 0 to 4. The item searched
    // from is thus tried last, and a sole match is found again.
    const int number = first + (startPage - first + k) % n;
    // The shared pointer keeps the page alive while its items are read, even if the source drops
    // the page from its own store.
    const std::shared_ptr<const kv::report::Page> page = pages.page(number);
    if (!page) continue;
    const auto& items = page->items;
    const int from = k == 0 ? startItem : 0;
    // The last pass stops before startItem, where the first pass began, and the size caps it in
    // case the given item index lies beyond the page's items.
    const int to = k == n ? std::min<int>(startItem, int(items.size())) : int(items.size());
    for (int i = from; i < to; ++i)
      if (const auto* t = std::get_if<kv::report::TextItem>(&items[i]))
        if (t->text.contains(needle, Qt::CaseInsensitive)) return TextHit{number, i};
  }
  return std::nullopt;
}

// The list is built at the first call and lives until the program ends, so references to it or to
// its entries stay valid.
const std::vector<ExportButton>& exportButtons() {
  static const std::vector<ExportButton> buttons = {
      {ExportFormat::kXls, QStringLiteral("xlsbtn"), QStringLiteral("轉EXCEL"),
       QStringLiteral("Excel轉檔會因資料或系統電腦環境不同如記憶體大小或報表排版方式,產生一些不正確性,可以減少頁數或資料量減少發生,或以資料匯出方式進行")},
      {ExportFormat::kDoc, QStringLiteral("docbtn"), QStringLiteral("轉WORD"),
       QStringLiteral("WORD轉檔會因資料或系統電腦環境不同如記憶體大小或報表排版方式,產生一些不正確性,可以減少頁數或資料量減少發生,或以資料匯出方式進行")},
      {ExportFormat::kPdf, QStringLiteral("pdfbtn"), QStringLiteral("轉英文PDF"),
       QStringLiteral("本功能為簡易版,PDF僅支援英文字及英文版文件")},
      {ExportFormat::kHtml, QStringLiteral("htmlbtn"), QStringLiteral("轉HTML"),
       QStringLiteral("HTML轉檔會因資料或系統電腦環境不同如記憶體大小或報表排版方式,產生一些不正確性,可以減少頁數或資料量減少發生,或以資料匯出方式進行")},
      {ExportFormat::kJpg, QStringLiteral("jpgbtn"), QStringLiteral("轉JPG"),
       QStringLiteral("本功能為簡易版,JPG轉檔因電腦環境有雜訊干擾或記憶體不足,會造成轉檔雜訊,可利用小畫家等圖形編輯軟體去除")},
      {ExportFormat::kTxt, QStringLiteral("txtbtn"), QStringLiteral("轉文字檔TXT"),
       QStringLiteral("轉文字檔之表頭為欄位排列順序說明,與內容資料非對位,資料內容為對齊")},
      {ExportFormat::kXff, QStringLiteral("Xffbtn"), QStringLiteral("轉XFF行動報表檔"),
       QStringLiteral("XFF為行動報表檔,大幅提高報表可攜及保密性")},
  };
  return buttons;
}

const ExportButton& exportButton(ExportFormat format) {
  for (const auto& b : exportButtons())
    if (b.format == format) return b;
  // A reference must be returned, so a format without a button gets the first entry, the one for
  // kXls.
  return exportButtons().front();
}

// completeBaseName cuts at the last dot only: "d/a.b.xls" gives "a.b". A code that formatFromCode
// does not know becomes the extension itself.
QString offeredFileName(const CusOptions& rec) {
  const QString stem = QFileInfo(rec.outputFile).completeBaseName();
  const auto format = kv::report::formatFromCode(rec.formatCode);
  return stem + QLatin1Char('.') + (format ? kv::report::fileExtension(*format) : rec.formatCode.trimmed());
}

QStringList formatListEntries() {
  return QStringLiteral("Excel,HTML,PDF,Word,XFF File,XML File,TXT,TIF,JPG").split(',');
}

// The codes must stay in the same order as formatListEntries, since only the position links the
// two. " pdf " is trimmed and raised to "PDF", found at index 2 and answered as 3; an unknown code
// gives -1 + 1 = 0.
int formatListIndex(const QString& code) {
  static const QStringList codes = QStringLiteral("XLS,HTML,PDF,DOC,XFF,XML,TXT,TIF,JPG").split(',');
  return int(codes.indexOf(code.trimmed().toUpper())) + 1;
}

std::string exportFailedMessage(const QString& file, const std::string& reason) {
  return "W轉檔失敗,檔案:" + file.toStdString() + "\n" + reason;
}

std::string openFailedMessage(const std::string& reason) { return "W報表檔無法開啟:" + reason; }

PreviewSource previewSourceFor(const QString& layoutName, kv::report::Layout layout, const kv::report::RowSource& rows,
                               kv::report::Variables vars, const QString& dateFormat,
                               std::function<QString(const QString&)> picturePath) {
  PreviewSource s;
  s.layoutName = layoutName;
  // Both closures share this one layout, which lives as long as either of them does. rows is
  // captured by reference instead, so only the caller keeps it alive.
  auto shared = std::make_shared<const kv::report::Layout>(std::move(layout));
  auto options = [dateFormat, picturePath](PageRange range) {
    kv::report::RenderOptions o;
    o.range = range;
    o.dateFormat = dateFormat;
    o.picturePath = picturePath;
    return o;
  };
  // With pictures in the layout `pages` stays empty, which sends PreviewController::open() down
  // the whole run, the branch that reports missing pictures.
  if (!kv::report::layoutHasPictures(*shared))
    s.pages = [shared, &rows, vars, options]() -> kv::Result<std::unique_ptr<kv::report::PageSource>> {
      auto paged = kv::report::PagedReport::open(*shared, rows, vars, options({}));
      if (!paged.ok()) return paged.status();
      return std::unique_ptr<kv::report::PageSource>(std::move(paged).value());
    };
  // vars is moved here, so this closure must be made after the one above, which takes its own
  // copy.
  s.render = [shared, &rows, vars = std::move(vars), options](PageRange range) {
    return kv::report::renderReport(*shared, rows, vars, options(range));
  };
  return s;
}

PreviewController::PreviewController(kv::shell::RuntimeContext& ctx, PreviewSource source)
    : ctx_(ctx), source_(std::move(source)) {
  // Only mail gets a default. The other functions may stay empty, so each step tests them before
  // calling.
  mail = [] { return kv::shell::kvmail("", "", "", ""); };
}

int PreviewController::msg(const std::string& text) const { return ctx_.msgbox(text); }

// The selection is restored before the result is looked at, so a failed run also leaves the
// earlier work area selected.
kv::Result<Document> PreviewController::run(PageRange range) {
  if (source_.selectRows) source_.selectRows();
  auto doc = source_.render ? source_.render(range)
                            : kv::Result<Document>(kv::Code::kInvalid, "預覽器沒有可執行的報表");
  if (source_.restoreSelection) source_.restoreSelection();
  return doc;
}

// Everything shown is dropped first, so a failed run leaves an empty preview rather than the
// previous report.
kv::Status PreviewController::open() {
  paged_.reset();
  whole_.reset();
  shown_ = Document{};
  showingSaved_ = false;
  if (source_.pages) {
    if (source_.selectRows) source_.selectRows();
    auto paged = source_.pages();
    if (source_.restoreSelection) source_.restoreSelection();
    if (!paged.ok()) return paged.status();
    paged_ = std::move(paged).value();
    // The frame supplies what shown() needs besides pages; its page list is emptied because the
    // pages come from paged_.
    shown_ = paged_->frame();
    shown_.pages.clear();
    return kv::Status::Ok();
  }
  auto doc = run({});
  if (!doc.ok()) return doc.status();
  shown_ = std::move(doc).value();
  if (!shown_.missingPictures.isEmpty()) msg(kv::shell::missingPicturesMessage(shown_.missingPictures));
  return kv::Status::Ok();
}

// The wrapper over shown_ is made at the first request. The reference answered holds until the
// next open() or successful openSaved(), which replace what stands behind it.
kv::report::PageSource& PreviewController::pages() {
  if (paged_) return *paged_;
  if (!whole_) whole_ = std::make_unique<kv::report::DocumentPages>(shown_);
  return *whole_;
}

// Only a paged report lays its pages out from the rows at this point, so a page of a whole
// document needs no selection.
std::shared_ptr<const kv::report::Page> PreviewController::page(int number) {
  if (!paged_) return pages().page(number);
  if (source_.selectRows) source_.selectRows();
  std::shared_ptr<const kv::report::Page> p = paged_->page(number);
  if (source_.restoreSelection) source_.restoreSelection();
  return p;
}

// One selection covers the entire search, as a paged report may lay out many pages before a hit.
std::optional<TextHit> PreviewController::find(const QString& needle, TextHit after) {
  if (!paged_) return findText(pages(), needle, after);
  if (source_.selectRows) source_.selectRows();
  std::optional<TextHit> hit = findText(*paged_, needle, after);
  if (source_.restoreSelection) source_.restoreSelection();
  return hit;
}

QString PreviewController::workFolder() const {
  return ctx_.tempFolder.empty() ? QDir::tempPath() : QString::fromStdString(ctx_.tempFolder);
}

// An absolute name is kept as typed; "sub/a.xls" lands below the work folder. Callers rule out an
// empty name first, as it would resolve to the folder itself.
QString PreviewController::resolve(const QString& typedName) const {
  const QString name = typedName.trimmed();
  if (QFileInfo(name).isAbsolute()) return name;
  return QDir(workFolder()).filePath(name);
}

// Without a chooser the scope is empty, which printChoiceFor takes as every page. The pages come
// from a new run of source_, not from shown_.
void PreviewController::printAgain() {
  const QString scope = askPrintScope ? askPrintScope() : QString();
  const PrintChoice choice = printChoiceFor(scope);
  if (!choice.print) return;
  auto doc = run(choice.range);
  if (!doc.ok()) {
    msg("W" + doc.status().message());
    return;
  }
  const kv::Status st = print ? print(doc.value(), choice.range)
                              : kv::Status(kv::Code::kInvalid, "預覽器沒有設定印表機");
  if (!st.ok()) msg("W" + st.message());
}

QString PreviewController::exportTo(ExportFormat format) {
  CusOptions rec{QString(), kv::report::formatCode(format), QStringLiteral("output")};
  if (askOptions) askOptions(rec, exportButton(format).hint);
  // A cancelled dialog leaves the name empty, and this must be caught before resolve() turns it
  // into a folder path.
  if (rec.outputFile.trimmed().isEmpty()) return QString();
  const QString path = resolve(rec.outputFile);
  PageRange range;
  if (!rec.pageScope.trimmed().isEmpty()) {
    if (format != ExportFormat::kHtml) msg("D" + rec.pageScope.toStdString());
    // Here a single number is a range of its own: "3" converts page 3 only, unlike in
    // printAgain(). A blank scope leaves the range at {}, all pages.
    range = normalisePageScope(rec.pageScope);
  }
  auto doc = run(range);
  kv::Status st = doc.ok() ? kv::report::exportDocument(doc.value(), format, path, range) : doc.status();
  if (!st.ok()) {
    msg(exportFailedMessage(path, st.message()));
    return QString();
  }
  return path;
}

QStringList PreviewController::exportJpeg() {
  CusOptions rec{QString(), QStringLiteral("JPG"), QStringLiteral("output")};
  if (askOptions) askOptions(rec, exportButton(ExportFormat::kJpg).hint);
  if (rec.outputFile.trimmed().isEmpty()) return {};
  // The range chosen in the dialog is not used: every page is converted.
  const QString stem = kv::report::jpegStem(resolve(rec.outputFile));
  auto doc = run({});
  if (!doc.ok()) {
    // No file exists yet, so the message names the one the first page would have had.
    msg(exportFailedMessage(kv::report::jpegPageFile(stem, 1), doc.status().message()));
    return {};
  }
  auto files = kv::report::saveJpegPages(doc.value(), stem);
  if (!files.ok()) {
    msg(exportFailedMessage(kv::report::jpegPageFile(stem, 1), files.status().message()));
    return {};
  }
  // The message gives the name as typed, without the work folder that resolve() added for writing.
  msg(kv::report::jpegDoneMessage(int(files->size()), kv::report::jpegStem(rec.outputFile.trimmed())).toStdString());
  return files.value();
}

bool PreviewController::openSaved(const QString& path) {
  kv::report::ReadOptions options;
  options.pictureFolder = workFolder();
  // The document is read into a local first, so the failure branch can leave before anything shown
  // is touched.
  auto doc = kv::report::openReportDocument(path, options);
  if (!doc.ok()) {
    msg(openFailedMessage(doc.status().message()));
    return false;
  }
  // With paged_ gone, pages() turns to shown_. whole_ must go too, so that the next call builds it
  // over the new document.
  paged_.reset();
  whole_.reset();
  shown_ = std::move(doc).value();
  showingSaved_ = true;
  return true;
}

void PreviewController::sendMail() {
  const kv::Status st = mail ? mail() : kv::Status(kv::Code::kNotFound, "沒有郵件服務");
  // Whatever the failure, the user sees this one fixed message; the status text is not shown.
  if (!st.ok()) msg(kv::shell::kMailMissingMessage);
}

}  // namespace kv::framework
