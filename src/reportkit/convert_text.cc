// The page model as plain text: texts at character columns.
#include <QSaveFile>
#include <cmath>

#include "reportkit/convert.h"

namespace kv::report {

namespace {

// Millimetres per character column: a 10-point Latin letter.
constexpr double kMmPerChar = 2.0;

// Answers whether a character takes two columns. The half-width forms from U+FF61 on fall outside
// the ranges and count as one.
bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Counts code points, so a surrogate pair is one character. A Latin letter and a Chinese character
// together give 3.
int displayWidth(const QString& s) {
  int w = 0;
  for (char32_t c : s.toUcs4()) w += wide(c) ? 2 : 1;
  return w;
}

int col(double mm) { return int(std::lround(mm / kMmPerChar)); }

}  // namespace

QString documentText(const Document& doc, PageRange range) {
  const TextGrid grid = buildTextGrid(doc, range);
  QString out;
  bool first = true;
  for (const auto& page : grid.pages) {
    // Pages without texts get their form feed too, so the page count holds.
    if (!first) out += QLatin1Char('\f');
    first = false;
    for (const auto& row : page.rows) {
      QString line;
      int width = 0;
      // Place by the text's own box, in the order of their left edges.
      std::vector<const TextItem*> items;
      for (const auto& cell : row.cells) items.push_back(cell.second);
      std::stable_sort(items.begin(), items.end(),
                       [](const TextItem* a, const TextItem* b) { return a->rect.left() < b->rect.left(); });
      for (const TextItem* t : items) {
        const QString text = t->text;
        const int w = displayWidth(text);
        // Left edge by default. A right-aligned text ends at its right edge: at 60 mm, column 30,
        // "1,234" starts at 25.
        int start = col(t->rect.left());
        if (t->align & Qt::AlignRight) start = col(t->rect.right()) - w;
        else if (t->align & Qt::AlignHCenter) start = col(t->rect.center().x()) - w / 2;
        // Keeps one blank after the previous text even where they would overlap, which pushes
        // later texts right. It also keeps the start from falling below the width so far, so the
        // padding is never negative.
        start = std::max(start, width > 0 ? width + 1 : 0);
        line += QString(start - width, QLatin1Char(' '));
        line += text;
        // Counted in display columns, not in the string's length, which is shorter when there are
        // wide characters.
        width = start + w;
      }
      while (line.endsWith(QLatin1Char(' '))) line.chop(1);
      out += line + QLatin1Char('\n');
    }
  }
  return out;
}

// Nothing replaces an existing file until commit() succeeds.
kv::Status writeText(const Document& doc, const QString& path, PageRange range) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(documentText(doc, range).toUtf8()) < 0 || !f.commit())
    return kv::Status(kv::Code::kIoError, ("無法寫入 " + path + ":" + f.errorString()).toStdString());
  return kv::Status::Ok();
}

}  // namespace kv::report
