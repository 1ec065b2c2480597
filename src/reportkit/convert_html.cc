// The page model as one HTML file: each page a box of the paper's size in
// millimetres, texts positioned in it, lines and boxes drawn as SVG,
// pictures embedded as data so the file stands alone.
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStringBuilder>

#include "reportkit/convert.h"
#include "reportkit/fonts.h"

namespace kv::report {

namespace {

// Writes a point as the decimal separator whatever the locale, as CSS and SVG require.
QString num(double v) { return QString::number(v, 'f', 2); }

QString esc(const QString& s) { return s.toHtmlEscaped(); }

// Reads a picture once per conversion and answers it as a data URI. A file that cannot be opened
// gives an empty string, which is cached too, so it is not tried again on later pages.
QString dataUri(const QString& path, QHash<QString, QString>& cache) {
  auto it = cache.find(path);
  if (it != cache.end()) return it.value();
  QFile f(path);
  QString uri;
  if (f.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = f.readAll();
    // The type is judged from the name and the content together.
    const QString mime = QMimeDatabase().mimeTypeForFileNameAndData(path, bytes).name();
    uri = QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
  }
  cache.insert(path, uri);
  return uri;
}

}  // namespace

// Builds the whole file in memory and writes it at the end. Each page's items are walked twice,
// first for lines and boxes, then for texts and pictures.
kv::Status writeHtml(const Document& doc, const QString& path, PageRange range) {
  QString out;
  // The page box is the positioned parent, so the millimetres of every item count from its corner,
  // and what sticks out of the paper is cut off. Texts are flex boxes to centre them vertically,
  // and "pre" keeps their blanks and prevents wrapping.
  out += QStringLiteral(
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
         (doc.title.isEmpty() ? QStringLiteral("報表") : doc.title.toHtmlEscaped()) +
         QStringLiteral("</title>\n<style>\n"
      "body { background: #888; margin: 0; padding: 8mm 0; }\n"
      ".page { position: relative; background: #fff; margin: 0 auto 8mm auto; overflow: hidden; }\n"
      ".t { position: absolute; display: flex; align-items: center; white-space: pre; overflow: visible; color: #000; }\n"
      ".p { position: absolute; }\n"
      "svg { position: absolute; left: 0; top: 0; }\n"
      "@media print { body { background: none; padding: 0; } .page { margin: 0; page-break-after: always; } }\n"
      "</style>\n</head>\n<body>\n");
  // Shared by all pages, so a logo repeated on each is read and encoded once, though its data is
  // embedded every time it appears.
  QHash<QString, QString> pictures;
  for (const Page* page : doc.pagesIn(range)) {
    out += QStringLiteral("<div class=\"page\" id=\"page%1\" style=\"width:%2mm;height:%3mm\">\n")
               .arg(page->number)
               .arg(num(doc.pageWidth), num(doc.pageHeight));
    // Collected apart and put out before the other items. Positioned elements paint in document
    // order, so texts and pictures lie over lines and boxes, whatever their order in the page
    // model.
    QString svg;
    for (const PageItem& item : page->items) {
      if (const auto* l = std::get_if<LineItem>(&item)) {
        if (l->pen > 0)
          svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"#000\" stroke-width=\"%5\"/>\n")
                     .arg(num(l->from.x()), num(l->from.y()), num(l->to.x()), num(l->to.y()), num(l->pen));
      } else if (const auto* b = std::get_if<BoxItem>(&item)) {
        // Unlike a line, a box with no pen is still written, since it may have a fill.
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" stroke=\"%6\" stroke-width=\"%7\"/>\n")
                   .arg(num(b->rect.x()), num(b->rect.y()), num(b->rect.width()), num(b->rect.height()),
                        b->fill.isValid() ? b->fill.name() : QStringLiteral("none"),
                        b->pen > 0 ? QStringLiteral("#000") : QStringLiteral("none"), num(b->pen));
      }
    }
    // The viewBox has the page's size in millimetres, so one drawing unit is one millimetre and
    // the coordinates need no conversion.
    if (!svg.isEmpty())
      out += QStringLiteral("<svg width=\"%1mm\" height=\"%2mm\" viewBox=\"0 0 %1 %2\">\n")
                 .arg(num(doc.pageWidth), num(doc.pageHeight)) +
             svg + QStringLiteral("</svg>\n");
    for (const PageItem& item : page->items) {
      if (const auto* t = std::get_if<TextItem>(&item)) {
        // The text box is a flex container, so its horizontal alignment is set by justify-content.
        const QString justify = (t->align & Qt::AlignRight)     ? QStringLiteral("flex-end")
                                : (t->align & Qt::AlignHCenter) ? QStringLiteral("center")
                                                                : QStringLiteral("flex-start");
        QStringList families;
        // Single quotes, because the style attribute itself is in double quotes.
        for (const QString& f : fontFamilies(t->font)) families << QLatin1Char('\'') + esc(f) + QLatin1Char('\'');
        families << QStringLiteral("serif");
        // All nine values go in through one arg() call, so a percent sign in a font name is not
        // replaced by a later value. The text is appended afterwards for the same reason. A text
        // wider than its box runs on past it instead of being clipped.
        out += QStringLiteral("<div class=\"t\" style=\"left:%1mm;top:%2mm;width:%3mm;height:%4mm;justify-content:%5;"
                              "font-family:%6;font-size:%7pt%8%9\">")
                   .arg(num(t->rect.x()), num(t->rect.y()), num(t->rect.width()), num(t->rect.height()), justify,
                        families.join(QLatin1Char(',')), num(t->font.size),
                        t->font.bold ? QStringLiteral(";font-weight:bold") : QString(),
                        t->font.italic ? QStringLiteral(";font-style:italic") : QString()) +
               esc(t->text) + QStringLiteral("</div>\n");
      } else if (const auto* p = std::get_if<PictureItem>(&item)) {
        const QString uri = dataUri(p->path, pictures);
        // A picture that cannot be read is left out, and the conversion goes on without an error.
        if (uri.isEmpty()) continue;
        // "contain" fits the picture inside its box in its own proportions, "fill" stretches it to
        // the box.
        out += QStringLiteral("<img class=\"p\" alt=\"\" src=\"%1\" style=\"left:%2mm;top:%3mm;width:%4mm;height:%5mm;"
                              "object-fit:%6\">\n")
                   .arg(uri, num(p->rect.x()), num(p->rect.y()), num(p->rect.width()), num(p->rect.height()),
                        p->keepAspect ? QStringLiteral("contain") : QStringLiteral("fill"));
      }
    }
    out += QStringLiteral("</div>\n");
  }
  out += QStringLiteral("</body>\n</html>\n");
  // QSaveFile replaces the target only at commit(). If opening, writing or committing fails, a
  // file already there stays as it was.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(out.toUtf8()) < 0 || !f.commit())
    return kv::Status(kv::Code::kIoError, ("無法寫入 " + path + ":" + f.errorString()).toStdString());
  return kv::Status::Ok();
}

}  // namespace kv::report
