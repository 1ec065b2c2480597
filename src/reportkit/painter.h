// Drawing the page model: onto any paint device, to a printer, to PDF.
//
// paintPage() draws one page with the painter's origin at the paper's
// top-left corner.  It scales millimetres to the device by the device's
// resolution, so the same code serves a QPrinter, a QPdfWriter and a QImage.
// Text is drawn with the report fonts (fonts.h); Qt embeds the fonts used
// (subsets) in the PDFs it writes, so Chinese text survives in the file.
#pragma once

#include <QImage>
#include <QString>

#include "engine/status.h"
#include "reportkit/page_model.h"

class QPainter;
class QPrinter;

namespace kv::report {

// Draws `page` on a painter whose device has `dotsPerMm` device pixels per
// millimetre and whose origin is the paper's top-left corner.
void paintPage(QPainter& painter, const Page& page, double dotsPerMm);

// The page as a picture, `dpi` dots per inch, white background.  A null
// image when the document has no such page kept.
QImage renderPageImage(const Document& doc, int pageNumber, double dpi);
// The same for a page of a run with `frame`'s paper.
QImage renderPageImage(const Document& frame, const Page& page, double dpi);

// Prints the kept pages inside `range` on `printer` (already chosen and set
// up by the caller; its paper is set to the report's).  No dialog.
kv::Status printDocument(QPrinter& printer, const Document& doc, PageRange range = {});
// The same for the pages of a source inside `range`, each laid out as it is
// printed.
kv::Status printPages(QPrinter& printer, PageSource& pages, PageRange range = {});

// Prints to the printer named `printerName` (empty: the system's default).
kv::Status printToPrinter(const QString& printerName, const Document& doc, PageRange range = {});
kv::Status printToPrinter(const QString& printerName, PageSource& pages, PageRange range = {});

// Writes the kept pages inside `range` to a PDF file (overwritten).
kv::Status printToPdf(const QString& path, const Document& doc, PageRange range = {},
                      const QString& title = QString());

}  // namespace kv::report
