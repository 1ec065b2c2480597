// Fonts of reports: the installed CJK font, and QFonts for FontSpecs.
//
// Report text is measured and painted with the same QFont, sized in pixels
// of 1/100 mm, so that what the engine measures is what the painter draws
// on every device (the painter scales 1/100 mm to the device).  Needs a
// QGuiApplication.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "reportkit/layout.h"

namespace kv::report {

// Font units per millimetre: a report QFont's pixel is 1/100 mm.
constexpr double kFontUnitsPerMm = 100.0;

// The first installed of the CJK families the project installs
// ("AR PL UMing TW" from fonts-arphic-uming, then the Noto CJK families);
// empty when none is installed.
QString cjkFamily();

// The families a FontSpec is drawn with: its own family (when given), then
// the CJK font, as fallbacks for characters the first lacks.
QStringList fontFamilies(const FontSpec& spec);

// A QFont for a FontSpec, with its pixel size in 1/100 mm.
QFont reportFont(const FontSpec& spec);

// Measures report text in millimetres; caches one metrics object per font.
class TextMeasurer {
 public:
  double width(const FontSpec& spec, const QString& text);
  double lineHeight(const FontSpec& spec);
  // The longest start of `text` that fits `widthMm`.
  QString fit(const FontSpec& spec, const QString& text, double widthMm);
  // `text` broken into lines no wider than `widthMm`: at blanks where a line
  // of Latin text can break, else between any two characters; line breaks
  // in the text are kept.  At least one line (maybe empty).
  QStringList wrap(const FontSpec& spec, const QString& text, double widthMm);

 private:
  struct Entry {
    FontSpec spec;
    std::unique_ptr<QFontMetricsF> fm;
    QHash<char16_t, double> advance;  // font units, per character
  };
  Entry& entry(const FontSpec& spec);
  // Width in font units: the sum of cached character advances for text of
  // simple scripts (kerning is off in report fonts), else Qt's measure.
  double advance(Entry& e, QStringView text);
  qsizetype fitCount(Entry& e, QStringView text, double widthUnits);
  std::vector<Entry> cache_;
};

}  // namespace kv::report
