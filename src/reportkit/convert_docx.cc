// The page model as a word-processor file (.docx, Office Open XML): each
// page one table over the text grid, with fixed column widths, rows at
// least as high as the report's lines, fonts (the CJK font for East Asian
// text), sizes, bold and alignment kept, and a page break between pages.
#include <QStringBuilder>
#include <cmath>

#include "reportkit/convert.h"
#include "reportkit/fonts.h"
#include "reportkit/zip_writer.h"

namespace kv::report {

namespace {

// The file format measures in twentieths of a point, 1440 to the inch, so 10 mm becomes 567.
constexpr double kTwipsPerMm = 1440.0 / 25.4;

// Rounds to the nearest unit. A width under about 0.009 mm comes out as 0, which is why the column
// widths below are raised to at least 1.
int twips(double mm) { return int(std::lround(mm * kTwipsPerMm)); }

// Text for XML: escaped, without the control characters XML does not allow.
QString xmlText(const QString& s) {
  // The test drops line breaks too, so "a" and "b" on two lines close up to "ab". The escaping
  // also covers double quotes, so the result fits inside an attribute as well as between tags.
  QString clean;
  clean.reserve(s.size());
  for (QChar c : s)
    if (c.unicode() >= 0x20 || c == QLatin1Char('\t')) clean += c;
  return clean.toHtmlEscaped();
}

QString runOf(const TextItem& t) {
  const QString family = xmlText(fontFamilies(t.font).value(0));
  // Without a CJK family the text's own first family fills the East Asian slot as well.
  const QString cjk = xmlText(cjkFamily().isEmpty() ? fontFamilies(t.font).value(0) : cjkFamily());
  // The word processor picks one of these font slots for each character, so one run can mix Latin
  // and Chinese. Both names go in through a single arg() call, so a percent sign in a name is not
  // taken for a placeholder.
  QString r = QStringLiteral("<w:r><w:rPr><w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:eastAsia=\"%2\" w:cs=\"%1\"/>")
                  .arg(family, cjk);
  if (t.font.bold) r += QStringLiteral("<w:b/>");
  if (t.font.italic) r += QStringLiteral("<w:i/>");
  // Sizes are written in half-points: 10.5 pt gives 21.
  const int half = int(std::lround(t.font.size * 2));
  r += QStringLiteral("<w:sz w:val=\"%1\"/><w:szCs w:val=\"%1\"/></w:rPr>").arg(half);
  // Without xml:space="preserve", blanks at the ends of the text would be lost.
  r += QStringLiteral("<w:t xml:space=\"preserve\">") + xmlText(t.text) + QStringLiteral("</w:t></w:r>");
  return r;
}

// Right is tested before centre. Every other alignment, justified included, becomes left.
const char* jcOf(Qt::Alignment a) {
  if (a & Qt::AlignRight) return "right";
  if (a & Qt::AlignHCenter) return "center";
  return "left";
}

}  // namespace

kv::Status writeDocx(const Document& doc, const QString& path, PageRange range) {
  const TextGrid grid = buildTextGrid(doc, range);
  // The table starts at the page margin, so the margin is set to the first column's edge to put
  // the texts where the report has them. 10 mm serves when there are no texts, and a negative edge
  // counts as 0.
  const double left = grid.columns.empty() ? 10 : std::max(0.0, grid.columns.front());
  QString body;
  bool first = true;
  for (const auto& page : grid.pages) {
    // The break comes before the test for an empty page, so a page without texts still takes its
    // place as a blank one.
    if (!first) body += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
    first = false;
    if (page.rows.empty() || grid.columns.empty()) continue;
    int total = 0;
    QString gridCols;
    for (double w : grid.widths) {
      // The cells below compute their width the same way, so both agree. The table width is the
      // sum of the rounded widths, not the rounded sum.
      const int tw = std::max(1, twips(w));
      total += tw;
      gridCols += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(tw);
    }
    body += QStringLiteral(
                "<w:tbl><w:tblPr><w:tblW w:w=\"%1\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/>"
                "<w:tblCellMar><w:left w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"0\" w:type=\"dxa\"/></w:tblCellMar>"
                "</w:tblPr><w:tblGrid>")
                .arg(total) +
            gridCols + QStringLiteral("</w:tblGrid>");
    for (size_t r = 0; r < page.rows.size(); ++r) {
      const auto& row = page.rows[r];
      // A row reaches down to the top of the next one, which keeps the gaps between lines. With a
      // row from 20 to 25 mm and the next at 27, the height is 7 mm, or 397 twips. The last row,
      // or one that overlaps the next, has its own height.
      const double next = r + 1 < page.rows.size() ? page.rows[r + 1].top : row.bottom;
      const int height = std::max(twips(row.bottom - row.top), twips(next - row.top));
      body += QStringLiteral("<w:tr><w:trPr><w:trHeight w:val=\"%1\" w:hRule=\"atLeast\"/></w:trPr>").arg(height);
      // Runs through the row's cells once, which relies on their being sorted by column.
      size_t at = 0;
      for (size_t c = 0; c < grid.columns.size(); ++c) {
        QString runs;
        const char* jc = "left";
        // Texts sharing a column go into one cell with a blank between them, and the last one's
        // alignment holds for the whole cell.
        for (; at < row.cells.size() && row.cells[at].first == int(c); ++at) {
          if (!runs.isEmpty()) runs += QStringLiteral("<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>");
          runs += runOf(*row.cells[at].second);
          jc = jcOf(row.cells[at].second->align);
        }
        // A column without text still gets a cell with an empty paragraph: the format requires a
        // paragraph in every cell, and a skipped cell would shift the later ones left. The runs
        // are appended after arg(), so a "%1" in the report's text stays as it is.
        body += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr>"
                               "<w:spacing w:before=\"0\" w:after=\"0\"/><w:jc w:val=\"%2\"/></w:pPr>")
                    .arg(std::max(1, twips(grid.widths[c])))
                    .arg(QLatin1String(jc)) +
                runs + QStringLiteral("</w:p></w:tc>");
      }
      body += QStringLiteral("</w:tr>");
    }
    body += QStringLiteral("</w:tbl>");
  }
  const int pageW = twips(doc.pageWidth), pageH = twips(doc.pageHeight);
  const QString section =
      QStringLiteral("<w:sectPr><w:pgSz w:w=\"%1\" w:h=\"%2\"%3/><w:pgMar w:top=\"%4\" w:right=\"%4\" w:bottom=\"%4\" "
                     "w:left=\"%5\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>")
          .arg(pageW)
          .arg(pageH)
          .arg(doc.landscape ? QStringLiteral(" w:orient=\"landscape\"") : QString())
          .arg(twips(8))
          .arg(twips(left));
  // The empty paragraph keeps the body from ending in a table, and the section properties must be
  // the body's last element.
  const QString document =
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>") +
      body + QStringLiteral("<w:p/>") + section + QStringLiteral("</w:body></w:document>");
  ZipWriter zip;
  zip.add(QStringLiteral("[Content_Types].xml"),
          QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                            "<Override PartName=\"/word/document.xml\" "
                            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                            "</Types>"));
  // Leads a reader from the package to the main part. The path must match the entry added below
  // and, with a leading slash, the one in the content types.
  zip.add(QStringLiteral("_rels/.rels"),
          QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                            "Target=\"word/document.xml\"/></Relationships>"));
  zip.add(QStringLiteral("word/document.xml"), document.toUtf8());
  return zip.save(path);
}

}  // namespace kv::report
