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

QFontMetricsF& TextMeasurer::metrics(const FontSpec& spec) {
  for (Entry& e : cache_)
    if (e.spec == spec) return *e.fm;
  cache_.push_back(Entry{spec, std::make_unique<QFontMetricsF>(reportFont(spec))});
  return *cache_.back().fm;
}

double TextMeasurer::width(const FontSpec& spec, const QString& text) {
  return metrics(spec).horizontalAdvance(text) / kFontUnitsPerMm;
}

double TextMeasurer::lineHeight(const FontSpec& spec) {
  return metrics(spec).lineSpacing() / kFontUnitsPerMm;
}

namespace {

// Does not cut between the two halves of a surrogate pair.
qsizetype safeCut(const QString& s, qsizetype n) {
  if (n > 0 && n < s.size() && s.at(n).isLowSurrogate()) --n;
  return n;
}

// Longest prefix of s[from..] (in code units) that fits; binary search,
// since a longer text is never narrower.
qsizetype fitCount(QFontMetricsF& fm, const QString& s, qsizetype from, qsizetype to, double widthUnits) {
  qsizetype lo = 0, hi = to - from;
  if (fm.horizontalAdvance(s.mid(from, hi)) <= widthUnits) return hi;
  while (lo + 1 < hi) {
    const qsizetype mid = (lo + hi) / 2;
    if (fm.horizontalAdvance(s.mid(from, mid)) <= widthUnits) lo = mid;
    else hi = mid;
  }
  return safeCut(s.mid(from), lo);
}

bool isWide(QChar c) { return c.unicode() >= 0x2E80; }

}  // namespace

QString TextMeasurer::fit(const FontSpec& spec, const QString& text, double widthMm) {
  QFontMetricsF& fm = metrics(spec);
  return text.left(fitCount(fm, text, 0, text.size(), widthMm * kFontUnitsPerMm));
}

QStringList TextMeasurer::wrap(const FontSpec& spec, const QString& text, double widthMm) {
  QFontMetricsF& fm = metrics(spec);
  const double w = widthMm * kFontUnitsPerMm;
  QStringList lines;
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  for (const QString& para : normalized.split('\n')) {
    qsizetype start = 0;
    const qsizetype n = para.size();
    if (n == 0) { lines << QString(); continue; }
    while (start < n) {
      qsizetype count = fitCount(fm, para, start, n, w);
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
