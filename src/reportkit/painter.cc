/*
 * Draws page items through one routine, paintWith(), whatever the device. The callers differ in
 * how they set up the device, compute its dots per millimetre and start a new page. Printing pulls
 * pages one by one from a PageSource, and a Document is wrapped in DocumentPages to take the same
 * path; PDF output walks the document's kept pages directly. Paper layout has to be set before the
 * painter begins, and each run shares one picture cache across its pages.
 */
#include "reportkit/painter.h"

#include <QFile>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include "reportkit/fonts.h"

namespace kv::report {

namespace {

// Pictures are loaded once per page drawing run.
class PictureCache {
 public:
  // A picture that fails to load is cached too, as a null image, so its file is not tried again in
  // this run. The reference holds only until the next insertion, which may move the entries.
  const QImage& get(const QString& path) {
    auto it = images_.find(path);
    if (it == images_.end()) it = images_.insert(path, QImage(path));
    return it.value();
  }

 private:
  QHash<QString, QImage> images_;
};

QRectF units(const QRectF& mm) {
  return QRectF(mm.x() * kFontUnitsPerMm, mm.y() * kFontUnitsPerMm, mm.width() * kFontUnitsPerMm,
                mm.height() * kFontUnitsPerMm);
}

QPen penOf(double widthMm) {
  QPen pen(Qt::black);
  pen.setWidthF(widthMm * kFontUnitsPerMm);
  // A flat cap ends the stroke exactly at its end points; Qt's default square cap would lengthen
  // it by half the pen width at both ends.
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

void paintWith(QPainter& p, const Page& page, double dotsPerMm, PictureCache& pictures) {
  p.save();
  // Work in 1/100 mm, the unit the report fonts are sized in.
  p.scale(dotsPerMm / kFontUnitsPerMm, dotsPerMm / kFontUnitsPerMm);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  for (const PageItem& item : page.items) {
    if (const auto* t = std::get_if<TextItem>(&item)) {
      p.setFont(reportFont(t->font));
      p.setPen(Qt::black);
      // TextDontClip lets glyphs that overhang the rectangle show whole; the text was already cut
      // or wrapped to its box.
      p.drawText(units(t->rect), int(t->align | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip), t->text);
    } else if (const auto* l = std::get_if<LineItem>(&item)) {
      // Qt draws a pen of width 0 as a one-pixel line, so a line without thickness has to be
      // skipped rather than drawn.
      if (l->pen <= 0) continue;
      p.setPen(penOf(l->pen));
      p.drawLine(QPointF(l->from.x() * kFontUnitsPerMm, l->from.y() * kFontUnitsPerMm),
                 QPointF(l->to.x() * kFontUnitsPerMm, l->to.y() * kFontUnitsPerMm));
    } else if (const auto* b = std::get_if<BoxItem>(&item)) {
      p.setPen(b->pen > 0 ? penOf(b->pen) : QPen(Qt::NoPen));
      p.setBrush(b->fill.isValid() ? QBrush(b->fill) : QBrush(Qt::NoBrush));
      p.drawRect(units(b->rect));
      p.setBrush(Qt::NoBrush);
    } else if (const auto* pic = std::get_if<PictureItem>(&item)) {
      const QImage& img = pictures.get(pic->path);
      if (img.isNull()) continue;
      QRectF target = units(pic->rect);
      if (pic->keepAspect && img.width() > 0 && img.height() > 0) {
        // A 200 x 100 picture in a 40 x 40 mm box is scaled to 40 x 20 mm, and the next line
        // centres it, leaving 10 mm free above and below.
        const QSizeF fitted = QSizeF(img.size()).scaled(target.size(), Qt::KeepAspectRatio);
        target = QRectF(target.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
      }
      p.drawImage(target, img);
    }
  }
  p.restore();
}

QPageLayout pageLayoutOf(const Document& doc) {
  // Zero margins keep the origin at the paper's corner, which the item coordinates count from.
  return QPageLayout(doc.pageSize, doc.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Paints the pages in range on a painter already begun on `device`; the
// callback starts each page after the first.
template <typename NewPage>
void paintRange(QPainter& p, const Document& doc, PageRange range, double dotsPerMm, NewPage newPage) {
  PictureCache pictures;
  bool first = true;
  for (const Page* page : doc.pagesIn(range)) {
    // Beginning the painter has already opened the first page; calling newPage() before it would
    // put out a blank one.
    if (!first) newPage();
    first = false;
    paintWith(p, *page, dotsPerMm, pictures);
  }
}

}  // namespace

void paintPage(QPainter& painter, const Page& page, double dotsPerMm) {
  PictureCache pictures;
  paintWith(painter, page, dotsPerMm, pictures);
}

QImage renderPageImage(const Document& doc, int pageNumber, double dpi) {
  const Page* page = doc.page(pageNumber);
  if (!page) return QImage();
  return renderPageImage(doc, *page, dpi);
}

QImage renderPageImage(const Document& doc, const Page& page, double dpi) {
  const double dotsPerMm = dpi / 25.4;
  // A4 at 96 dpi has 3.78 dots per mm, which makes an image of 794 x 1123 pixels.
  QImage img(int(std::lround(doc.pageWidth * dotsPerMm)), int(std::lround(doc.pageHeight * dotsPerMm)),
             QImage::Format_RGB32);
  img.setDotsPerMeterX(int(std::lround(dotsPerMm * 1000)));
  img.setDotsPerMeterY(int(std::lround(dotsPerMm * 1000)));
  img.fill(Qt::white);
  QPainter p(&img);
  paintPage(p, page, dotsPerMm);
  return img;
}

kv::Status printDocument(QPrinter& printer, const Document& doc, PageRange range) {
  DocumentPages pages(doc);
  return printPages(printer, pages, range);
}

kv::Status printPages(QPrinter& printer, PageSource& pages, PageRange range) {
  const Document& doc = pages.frame();
  // Cuts the range to the pages there are: a source holding 3 to 10 and a range of 1 to 5 give 3
  // to 5. An empty source gives 0 and -1, and a range that misses the source leaves first above
  // last; both are refused below before the printer is touched.
  const int first = pages.firstPage() == 0 ? 0 : std::max(pages.firstPage(), range.first);
  const int last = pages.lastPage() == 0 ? -1 : range.last > 0 ? std::min(pages.lastPage(), range.last) : pages.lastPage();
  if (first == 0 || first > last) return kv::Status(kv::Code::kInvalid, "指定的範圍內沒有可列印的頁");
  // Full-page mode puts the origin at the paper's corner instead of the printable area's, as
  // paintWith() expects.
  printer.setFullPage(true);
  if (!printer.setPageLayout(pageLayoutOf(doc)))
    return kv::Status(kv::Code::kInvalid, "印表機不支援報表的紙張");
  QPainter p;
  if (!p.begin(&printer)) return kv::Status(kv::Code::kIoError, "無法在印表機 " + printer.printerName().toStdString() + " 開始列印");
  const double dotsPerMm = printer.resolution() / 25.4;
  PictureCache pictures;
  for (int n = first; n <= last; ++n) {
    // Each page is laid out as it is printed and let go once drawn.
    std::shared_ptr<const Page> page = pages.page(n);
    if (!page) {
      // Pages drawn before this one stay in the job, so an error here does not mean that nothing
      // was printed.
      p.end();
      return kv::Status(kv::Code::kInvalid, pages.error().isEmpty() ? "第 " + std::to_string(n) + " 頁無法產生"
                                                                     : pages.error().toStdString());
    }
    // The page is fetched before the new sheet starts, so one that cannot be laid out adds no
    // blank sheet.
    if (n > first) printer.newPage();
    paintWith(p, *page, dotsPerMm, pictures);
  }
  if (!p.end()) return kv::Status(kv::Code::kIoError, "印表機 " + printer.printerName().toStdString() + " 的列印沒有完成");
  return kv::Status::Ok();
}

kv::Status printToPrinter(const QString& printerName, const Document& doc, PageRange range) {
  DocumentPages pages(doc);
  return printToPrinter(printerName, pages, range);
}

kv::Status printToPrinter(const QString& printerName, PageSource& pages, PageRange range) {
  const QPrinterInfo info = printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
  if (info.isNull())
    return kv::Status(kv::Code::kNotFound, printerName.isEmpty() ? std::string("這台電腦沒有設定印表機")
                                                                 : "找不到名為 " + printerName.toStdString() + " 的印表機");
  QPrinter printer(info, QPrinter::HighResolution);
  return printPages(printer, pages, range);
}

kv::Status printToPdf(const QString& path, const Document& doc, PageRange range, const QString& title) {
  // Checked before the file is opened, so an empty range leaves an existing file as it was.
  if (doc.pagesIn(range).empty()) return kv::Status(kv::Code::kInvalid, "指定的範圍內沒有可列印的頁");
  {
    // Opening the file for writing here yields a readable reason on failure, and empties a file
    // already there. The block closes it again before the PDF writer opens the same path.
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
      return kv::Status(kv::Code::kIoError, "無法寫入 " + path.toStdString() + ":" + probe.errorString().toStdString());
  }
  QPdfWriter writer(path);
  // Set before the scale is read back below: 1200 dpi gives about 47.24 dots per mm.
  writer.setResolution(1200);
  writer.setPageLayout(pageLayoutOf(doc));
  writer.setCreator(QStringLiteral("qzcrm report engine"));
  if (!title.isEmpty()) writer.setTitle(title);
  QPainter p;
  if (!p.begin(&writer)) return kv::Status(kv::Code::kIoError, "無法寫入 " + path.toStdString());
  const double dotsPerMm = writer.resolution() / 25.4;
  paintRange(p, doc, range, dotsPerMm, [&] { writer.newPage(); });
  if (!p.end()) return kv::Status(kv::Code::kIoError, "寫入 " + path.toStdString() + " 沒有完成");
  return kv::Status::Ok();
}

}  // namespace kv::report
