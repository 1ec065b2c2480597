// The page model as a word-processor file: each page one table over the
// text grid, written as OpenDocument text by Qt.
#include <QFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextTable>

#include "reportkit/convert.h"
#include "reportkit/fonts.h"

namespace kv::report {

kv::Status writeOdt(const Document& doc, const QString& path, PageRange range) {
  const TextGrid grid = buildTextGrid(doc, range);
  QTextDocument text;
  QTextCursor cursor(&text);
  // Widths in points, as the page lies (Qt's ODF writer writes fixed
  // lengths in points; percentages it does not write usably).
  constexpr double kPtPerMm = 72.0 / 25.4;
  double total = 0;
  QList<QTextLength> widths;
  for (double w : grid.widths) {
    widths << QTextLength(QTextLength::FixedLength, w * kPtPerMm);
    total += w * kPtPerMm;
  }
  bool firstPage = true;
  for (const auto& page : grid.pages) {
    if (page.rows.empty()) continue;
    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    tf.setCellPadding(1);
    tf.setCellSpacing(0);
    tf.setWidth(QTextLength(QTextLength::FixedLength, total));
    tf.setColumnWidthConstraints(widths);
    if (!firstPage) {
      // A page of its own: the paragraph before the table breaks the page.
      QTextBlockFormat pb;
      pb.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
      cursor.insertBlock(pb);
    }
    firstPage = false;
    QTextTable* table = cursor.insertTable(int(page.rows.size()), std::max<int>(1, int(grid.columns.size())), tf);
    for (size_t r = 0; r < page.rows.size(); ++r) {
      for (const auto& [col, item] : page.rows[r].cells) {
        QTextCursor c = table->cellAt(int(r), col).lastCursorPosition();
        QTextBlockFormat bf;
        bf.setAlignment(item->align & Qt::AlignHorizontal_Mask);
        c.setBlockFormat(bf);
        QTextCharFormat cf;
        cf.setFontFamilies(fontFamilies(item->font));
        cf.setFontPointSize(item->font.size);
        cf.setFontWeight(item->font.bold ? QFont::Bold : QFont::Normal);
        cf.setFontItalic(item->font.italic);
        if (!table->cellAt(int(r), col).firstCursorPosition().atBlockEnd()) c.insertText(QStringLiteral(" "), cf);
        c.insertText(item->text, cf);
      }
    }
    cursor.movePosition(QTextCursor::End);
  }
  const QString tmp = path + QStringLiteral(".part");
  QTextDocumentWriter writer(tmp, "odf");
  if (!writer.write(&text)) {
    QFile::remove(tmp);
    return kv::Status(kv::Code::kIoError, ("無法寫入 " + path + ":" + writer.device()->errorString()).toStdString());
  }
  QFile::remove(path);
  if (!QFile::rename(tmp, path)) {
    QFile::remove(tmp);
    return kv::Status(kv::Code::kIoError, ("無法寫入 " + path + ":無法取代原有的檔案").toStdString());
  }
  return kv::Status::Ok();
}

}  // namespace kv::report
