/*
 * Exports a document to a file of the chosen format, saves its pages as numbered JPEG files, and
 * sorts page texts into rows and columns. exportDocument checks the path and the page range before
 * it hands over to the writer for the format. JPEG takes a separate way: saveJpegPages writes one
 * file per page under names from jpegPageFile. buildTextGrid derives one set of columns for the
 * whole page range, so a column index means the same on each page, and numberInText tells amounts
 * from codes and other text.
 */
#include "reportkit/convert.h"

#include <QFile>
#include <QImageWriter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "reportkit/painter.h"
#include "reportkit/report_document.h"

namespace kv::report {

namespace {
struct FormatInfo {
  ExportFormat format;
  const char* code;
  const char* extension;
};
// Code and extension differ for XLS and DOC, whose writers are writeXlsx and writeDocx. Each
// format needs a row here, or infoOf answers with the first one.
constexpr FormatInfo kFormats[] = {
    {ExportFormat::kXls, "XLS", "xlsx"}, {ExportFormat::kHtml, "HTML", "HTML"}, {ExportFormat::kPdf, "PDF", "PDF"},
    {ExportFormat::kDoc, "DOC", "docx"},  {ExportFormat::kXff, "XFF", "XFF"},    {ExportFormat::kXml, "XML", "XML"},
    {ExportFormat::kTxt, "TXT", "TXT"},  {ExportFormat::kTif, "TIF", "TIF"},    {ExportFormat::kJpg, "JPG", "JPG"},
};
const FormatInfo& infoOf(ExportFormat f) {
  for (const auto& i : kFormats)
    if (i.format == f) return i;
  return kFormats[0];
}
}  // namespace

QString formatCode(ExportFormat format) { return QString::fromLatin1(infoOf(format).code); }
QString fileExtension(ExportFormat format) { return QString::fromLatin1(infoOf(format).extension); }

std::optional<ExportFormat> formatFromCode(const QString& code) {
  // Case and outer blanks do not matter: " pdf " finds PDF. Extensions are not codes, so "xlsx"
  // finds nothing.
  const QString c = code.trimmed().toUpper();
  for (const auto& i : kFormats)
    if (c == QLatin1String(i.code)) return i.format;
  return std::nullopt;
}

kv::Status exportDocument(const Document& doc, ExportFormat format, const QString& path, PageRange range) {
  if (path.trimmed().isEmpty()) return kv::Status(kv::Code::kInvalid, "沒有指定檔案名稱");
  // Checked before any writer runs, so an empty range creates no file.
  if (doc.pagesIn(range).empty())
    return kv::Status(kv::Code::kInvalid, ("沒有內容可寫入 " + path + ":指定的範圍內沒有任何一頁").toStdString());
  switch (format) {
    case ExportFormat::kXls: return writeXlsx(doc, path, range);
    case ExportFormat::kDoc: return writeDocx(doc, path, range);
    case ExportFormat::kPdf: return printToPdf(path, doc, range);
    case ExportFormat::kHtml: return writeHtml(doc, path, range);
    case ExportFormat::kTxt: return writeText(doc, path, range);
    case ExportFormat::kXff: return saveReportDocument(doc, path, range);
    // Listed by name instead of under a default, so a compiler can warn when a new format is not
    // handled.
    case ExportFormat::kJpg:
    case ExportFormat::kTif:
    case ExportFormat::kXml: break;
  }
  return kv::Status(kv::Code::kUnsupported,
                    ("無法寫入 " + path + ":不支援匯出 " + formatCode(format) + " 格式").toStdString());
}

// ---- JPEG -------------------------------------------------------------------

QString jpegStem(const QString& typedName) {
  // Each page's file adds its number and ".JPG" itself: a picture extension
  // the name was typed with, in any letters, is taken off first, so that
  // "pcstot.jpg" gives pcstot1.JPG and not pcstot.jpg1.JPG.
  static const QRegularExpression extension(QStringLiteral("\\.jpe?g$"), QRegularExpression::CaseInsensitiveOption);
  // Trimmed first so that the extension stands at the very end, where the pattern looks. The loop
  // also strips repeated ones: a.jpg.jpeg gives a.
  QString s = typedName.trimmed();
  while (extension.match(s).hasMatch()) s.remove(extension);
  return s;
}

QString jpegPageFile(const QString& stem, int page) { return stem + QString::number(page) + QStringLiteral(".JPG"); }

QString jpegDoneMessage(int count, const QString& stem) {
  return QStringLiteral("S轉檔完成,共轉") + QString::number(count).rightJustified(5, QLatin1Char(' ')) +
         QStringLiteral("張,主檔名為:") + stem + QStringLiteral("1.JPG....");
}

kv::Result<QStringList> saveJpegPages(const Document& doc, const QString& stem, double dpi) {
  QStringList written;
  int i = 0;
  for (const Page& page : doc.pages) {
    // Files are numbered by position while drawing uses the page's own number: pages 5 and 6
    // become files 1 and 2.
    ++i;
    const QString file = jpegPageFile(stem, i);
    const QImage img = renderPageImage(doc, page.number, dpi).convertToFormat(QImage::Format_RGB888);
    QImageWriter writer(file, "jpeg");
    writer.setQuality(80);
    if (img.isNull() || !writer.write(img)) {
      const QString why = img.isNull() ? QStringLiteral("無法繪製這一頁") : writer.errorString();
      // All or nothing: on a failure the pages already written and the partial file are removed.
      for (const QString& f : written) QFile::remove(f);
      QFile::remove(file);
      return kv::Status(kv::Code::kIoError, ("無法寫入 " + file + ":" + why).toStdString());
    }
    written << file;
  }
  return written;
}

// ---- Grid -------------------------------------------------------------------

std::optional<double> numberInText(const QString& text) {
  // Takes plain digits or full groups of three: "1,234.50" matches, "12,34", "+5" and "1e5" do
  // not.
  static const QRegularExpression re(QStringLiteral("^-?(\\d{1,3}(,\\d{3})+|\\d+)(\\.\\d+)?$"));
  const QString t = text.trimmed();
  if (!re.match(t).hasMatch()) return std::nullopt;
  // Without the sign, "-007" is recognised as a code just like "007".
  const QString digits = t.startsWith('-') ? t.mid(1) : t;
  if (digits.size() > 1 && digits[0] == '0' && digits[1] != '.') return std::nullopt;  // a code such as 007
  if (digits.size() > 15) return std::nullopt;  // beyond a double's exact digits: keep it as text
  QString plain = t;
  plain.remove(',');
  bool ok = false;
  const double v = plain.toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

TextGrid buildTextGrid(const Document& doc, PageRange range) {
  TextGrid g;
  std::vector<double> edges;
  for (const Page* p : doc.pagesIn(range))
    for (const PageItem& item : p->items)
      if (const auto* t = std::get_if<TextItem>(&item)) edges.push_back(t->rect.left());
  // The scan below compares each edge only with the latest column, so it needs ascending order.
  std::sort(edges.begin(), edges.end());
  // Measured from the column's start, not from the previous edge, so small shifts cannot chain:
  // 10, 10.6 and 11.2 give columns at 10 and 11.2.
  for (double e : edges)
    if (g.columns.empty() || e - g.columns.back() >= 1.0) g.columns.push_back(e);
  auto columnOf = [&](double x) {
    auto it = std::upper_bound(g.columns.begin(), g.columns.end(), x + 0.999);
    return int(std::max<std::ptrdiff_t>(0, (it - g.columns.begin()) - 1));
  };
  g.widths.assign(g.columns.size(), 0);
  // The last column has no neighbour to measure to; it grows below to its widest text.
  for (size_t i = 0; i + 1 < g.columns.size(); ++i) g.widths[i] = g.columns[i + 1] - g.columns[i];
  for (const Page* p : doc.pagesIn(range)) {
    TextGrid::GridPage gp;
    gp.number = p->number;
    std::vector<const TextItem*> texts;
    for (const PageItem& item : p->items)
      if (const auto* t = std::get_if<TextItem>(&item)) texts.push_back(t);
    // Rows are built from top to bottom; texts at equal height keep their document order.
    std::stable_sort(texts.begin(), texts.end(), [](const TextItem* a, const TextItem* b) {
      return a->rect.center().y() < b->rect.center().y();
    });
    for (const TextItem* t : texts) {
      const double cy = t->rect.center().y();
      // A text joins the row while its centre is not below the row's bottom: for a row from 100 to
      // 112, a centre of 111 joins and 113 starts a new row.
      if (gp.rows.empty() || cy > gp.rows.back().bottom) {
        gp.rows.push_back({t->rect.top(), t->rect.bottom(), {}});
      } else {
        // Only the top moves; the bottom stays that of the row's first text, so a tall text cannot
        // draw the following lines into the row.
        gp.rows.back().top = std::min(gp.rows.back().top, t->rect.top());
      }
      const int col = columnOf(t->rect.left());
      gp.rows.back().cells.emplace_back(col, t);
      if (!g.widths.empty() && size_t(col) + 1 == g.columns.size())
        g.widths[col] = std::max(g.widths[col], t->rect.right() - g.columns[col]);
    }
    for (auto& row : gp.rows)
      std::stable_sort(row.cells.begin(), row.cells.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    // A page without texts is added too, with no rows.
    g.pages.push_back(std::move(gp));
  }
  return g;
}

}  // namespace kv::report
