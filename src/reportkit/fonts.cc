#include "reportkit/fonts.h"

#include <QFontDatabase>
#include <cmath>

namespace kv::report {

QString cjkFamily() {
  static const QString found = [] {
    const QStringList installed = QFontDatabase::families();
    for (const char* want : {"AR PL UMing TW", "AR PL UMing HK", "Noto Serif CJK TC", "Noto Sans CJK TC",
                             "Noto Sans CJK SC", "AR PL UMing CN"}) {
      for (const QString& f : installed)
        if (f.compare(QLatin1String(want), Qt::CaseInsensitive) == 0) return f;
    }
    return QString();
  }();
  return found;
}

QStringList fontFamilies(const FontSpec& spec) {
  QStringList out;
  if (!spec.family.isEmpty()) out << spec.family;
  const QString cjk = cjkFamily();
  if (!cjk.isEmpty() && !out.contains(cjk, Qt::CaseInsensitive)) out << cjk;
  if (out.isEmpty()) out << QStringLiteral("sans-serif");
  return out;
}

QFont reportFont(const FontSpec& spec) {
  QFont f;
  f.setFamilies(fontFamilies(spec));
  // Points to 1/100 mm: 1 pt = 25.4 / 72 mm.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.size * 25.4 / 72.0 * kFontUnitsPerMm))));
  f.setBold(spec.bold);
  f.setItalic(spec.italic);
  // Outlines unhinted: the advance widths then scale with the size and do
  // not depend on the device.
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}

TextMeasurer::Entry& TextMeasurer::entry(const FontSpec& spec) {
  for (Entry& e : cache_)
    if (e.spec == spec) return e;
  cache_.push_back(Entry{spec, std::make_unique<QFontMetricsF>(reportFont(spec)), {}});
  return cache_.back();
}

namespace {

// Characters whose advance does not depend on their neighbours in the fonts
// reports use: Latin, punctuation and the CJK blocks.  Anything else
// (combining marks, complex scripts, surrogates) is measured by Qt whole.
bool simpleChar(char16_t c) {
  return (c >= 0x20 && c < 0x0300) || (c >= 0x2000 && c < 0x206F) || (c >= 0x2E80 && c < 0xA000) ||
         (c >= 0xF900 && c < 0xFB00) || (c >= 0xFE30 && c < 0xFE50) || (c >= 0xFF00 && c < 0xFFF0);
}

bool isWide(QChar c) { return c.unicode() >= 0x2E80; }

}  // namespace

double TextMeasurer::advance(Entry& e, QStringView text) {
  double sum = 0;
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    if (!simpleChar(c)) return e.fm->horizontalAdvance(text.toString());
    auto it = e.advance.constFind(c);
    if (it == e.advance.constEnd()) it = e.advance.insert(c, e.fm->horizontalAdvance(ch));
    sum += it.value();
  }
  return sum;
}

qsizetype TextMeasurer::fitCount(Entry& e, QStringView s, double widthUnits) {
  // A longer text is never narrower: binary search for the longest start
  // that fits, never cutting a surrogate pair.
  qsizetype lo = 0, hi = s.size();
  if (advance(e, s) <= widthUnits) return hi;
  while (lo + 1 < hi) {
    const qsizetype mid = (lo + hi) / 2;
    if (advance(e, s.left(mid)) <= widthUnits) lo = mid;
    else hi = mid;
  }
  if (lo > 0 && lo < s.size() && s.at(lo).isLowSurrogate()) --lo;
  return lo;
}

double TextMeasurer::width(const FontSpec& spec, const QString& text) {
  return advance(entry(spec), text) / kFontUnitsPerMm;
}

double TextMeasurer::lineHeight(const FontSpec& spec) {
  return entry(spec).fm->lineSpacing() / kFontUnitsPerMm;
}

QString TextMeasurer::fit(const FontSpec& spec, const QString& text, double widthMm) {
  return text.left(fitCount(entry(spec), text, widthMm * kFontUnitsPerMm));
}

QStringList TextMeasurer::wrap(const FontSpec& spec, const QString& text, double widthMm) {
  Entry& e = entry(spec);
  const double w = widthMm * kFontUnitsPerMm;
  QStringList lines;
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  for (const QString& para : normalized.split('\n')) {
    qsizetype start = 0;
    const qsizetype n = para.size();
    if (n == 0) { lines << QString(); continue; }
    while (start < n) {
      qsizetype count = fitCount(e, QStringView(para).mid(start), w);
      if (count <= 0) count = (start + 1 < n && para.at(start).isHighSurrogate()) ? 2 : 1;  // always progress
      qsizetype end = start + count;
      if (end < n && !para.at(end).isSpace() && !isWide(para.at(end)) && !isWide(para.at(end - 1))) {
        // Inside a Latin word: break at the last blank of the line, if any.
        qsizetype blank = end - 1;
        while (blank > start && !para.at(blank).isSpace()) --blank;
        if (blank > start) end = blank;
      }
      QString line = para.mid(start, end - start);
      while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
      lines << line;
      start = end;
      while (start < n && para.at(start) == ' ') ++start;
    }
  }
  if (lines.isEmpty()) lines << QString();
  return lines;
}

}  // namespace kv::report
