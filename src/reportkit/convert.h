// The conversion kit: the page model into files.
//
// Every converter reads a rendered Document (page_model.h) and writes one
// file (the JPEG conversion one file per page); none runs the layout again.
// Only the pages inside the given range are written.  A converter that
// fails answers a Status whose message names the file and the reason, and
// leaves no half-written file it made.
//
//   format  file                                   how the page model maps
//   XLS     spreadsheet .xlsx (libxlsxwriter)       texts into a cell grid: one column per distinct
//                                                   left edge of the texts, one row per line of texts;
//                                                   numbers as numbers; fonts and alignment kept; a
//                                                   page break between report pages; lines, boxes
//                                                   and pictures are left out
//   DOC     word processor .docx (Office Open XML,   each page one table over the same grid with
//           zip_writer.h)                           fixed column widths and row heights, fonts and
//                                                   alignment kept, a page break between pages;
//                                                   lines, boxes and pictures are left out.
//           (writeOdt writes the same as OpenDocument .odt through QTextDocumentWriter.)
//   PDF     PDF (the painter; fonts embedded)       every item, exactly as printed
//   HTML    one HTML file, UTF-8                    every item positioned in millimetres on a page
//                                                   box; lines and boxes as SVG, pictures embedded
//   TXT     plain text, UTF-8                       each line of texts one text line, texts placed
//                                                   at their column (a wide character takes two);
//                                                   a form feed starts each page after the first
//   XFF     the kit's report document (report_document.h): everything, lossless
//   JPG     one JPEG per page (saveJpegPages)
// TIF and XML are format codes the export dialog lists but nothing exports.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "engine/status.h"
#include "reportkit/page_model.h"

namespace kv::report {

enum class ExportFormat { kXls, kHtml, kPdf, kDoc, kXff, kXml, kTxt, kTif, kJpg };

// The format code ("XLS", "HTML", "PDF", "DOC", "XFF", "XML", "TXT", "TIF",
// "JPG") and back (letter case ignored).
QString formatCode(ExportFormat format);
std::optional<ExportFormat> formatFromCode(const QString& code);
// The extension of the files written for a format: "xlsx" and "docx" for the
// spreadsheet and word-processor files (what is really written), the format
// code for the others.
QString fileExtension(ExportFormat format);

// Writes the pages of `doc` inside `range` to `path` in `format` (every
// format but JPG, TIF and XML).
kv::Status exportDocument(const Document& doc, ExportFormat format, const QString& path, PageRange range = {});

kv::Status writeXlsx(const Document& doc, const QString& path, PageRange range = {});
kv::Status writeDocx(const Document& doc, const QString& path, PageRange range = {});
kv::Status writeOdt(const Document& doc, const QString& path, PageRange range = {});
kv::Status writeHtml(const Document& doc, const QString& path, PageRange range = {});
kv::Status writeText(const Document& doc, const QString& path, PageRange range = {});
// The plain text of writeText().
QString documentText(const Document& doc, PageRange range = {});

// ---- JPEG pictures, one per page ------------------------------------------

// The stem of the picture files for a name typed in the export dialog:
// the name without its ".jpg" or ".jpeg" ending (any letters, each one
// where the name repeats it).
QString jpegStem(const QString& typedName);
// The file of page `page`: stem + page number (no leading zeros) + ".JPG".
QString jpegPageFile(const QString& stem, int page);
// The message after a conversion of `count` pages.
QString jpegDoneMessage(int count, const QString& stem);

// Saves every kept page i (1..n in order) as stem + i + ".JPG": 24-bit
// colour, quality 80, `dpi` dots per inch.  Answers the files written.
kv::Result<QStringList> saveJpegPages(const Document& doc, const QString& stem, double dpi = 150);

// ---- Shared by the converters ----------------------------------------------

// The texts of pages laid on a grid: columns at the distinct left edges of
// the texts (edges closer than 1 mm are one column), rows of texts whose
// vertical centres fall in one line.
struct TextGrid {
  struct Row {
    double top = 0, bottom = 0;  // mm
    std::vector<std::pair<int, const TextItem*>> cells;  // (column, text), by column
  };
  struct GridPage {
    int number = 0;
    std::vector<Row> rows;
  };
  std::vector<double> columns;  // left edges, mm, ascending
  std::vector<double> widths;   // mm: to the next column, the last to its widest text
  std::vector<GridPage> pages;
};
TextGrid buildTextGrid(const Document& doc, PageRange range);

// A text that reads as a plain number ("1,234.50", "-12", "0.5"), and its
// value; texts with leading zeros ("007") and codes stay texts.
std::optional<double> numberInText(const QString& text);

}  // namespace kv::report
