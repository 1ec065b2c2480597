/*
 * Edits a layout as its lines of text, so comments, blank lines and statements that are not
 * touched stay as written, and builds sample rows for a layout. An index of bands and their
 * element lines turns an ElementRef into a line number; getters split that line afresh, and
 * setters change the split statement and write it back in place. Whatever inserts or removes a
 * line must rebuild the index, since the line numbers after it shift. The sample rows come from a
 * parsed Layout: the names its expressions read become columns, and each column's type is found by
 * trial evaluation.
 */
#include "reportkit/layout_document.h"

#include <QDate>
#include <QHash>
#include <algorithm>
#include <cmath>

#include "reportkit/expr.h"

namespace kv::report {

namespace {

// The final newline makes split() return an empty last piece, which the constructor drops.
const QString kNewReport = QStringLiteral(
    "kvreport 1\n"
    "page size=A4 left=10 top=10 right=10 bottom=10\n"
    "font default size=10\n"
    "band detail height=6\n"
    "end\n");

// Expects the keyword in lower case; reindex() counts only these statements as elements.
bool isElementKeyword(const QString& kw) {
  return kw == "field" || kw == "text" || kw == "line" || kw == "box" || kw == "picture";
}

// For example 12.34 gives "12.3" and 12.0 gives "12". Font sizes go through here too, so they are
// also kept to a tenth.
QString number(double v) {
  // Lengths to a tenth of a millimetre, without trailing zeros.
  QString s = QString::number(std::round(v * 10) / 10, 'f', 1);
  if (s.endsWith(QLatin1String(".0"))) s.chop(2);
  // A small negative such as -0.04 rounds to minus zero; it is written as plain 0.
  return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

// The leading blanks of a line.
QString indentOf(const QString& line) {
  qsizetype i = 0;
  while (i < line.size() && line.at(i).isSpace()) ++i;
  // setStatement() puts this back in front of the rejoined statement, which has no indentation of
  // its own.
  return line.left(i);
}

// Where a statement's flags are: the words after the keyword (and, for a
// band or a font, after its kind and name).
bool hasWord(const LayoutStatement& st, const QString& w, qsizetype from) {
  for (qsizetype i = from; i < st.words.size(); ++i)
    if (st.words.at(i).compare(w, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

// Writes text as an expression without any escapes, by choosing a quote mark the text does not
// hold. With both marks it becomes a sum: a"b'c gives "a" + '"' + "b'c". That last form is an
// expression of several literals, so isCaption() is false for it.
QString textLiteral(const QString& text) {
  if (!text.contains('"')) return '"' + text + '"';
  if (!text.contains('\'')) return '\'' + text + '\'';
  // Both marks: pieces without '"' in double quotes, '"' in single quotes.
  QStringList pieces;
  for (const QString& part : text.split('"')) pieces << '"' + part + '"';
  return pieces.join(QStringLiteral(" + '\"' + "));
}

LayoutDocument::LayoutDocument() : lines_(kNewReport.split('\n')), source_(QStringLiteral("new.rpt")) {
  if (lines_.last().isEmpty()) lines_.removeLast();
  reindex();
}

// The parse serves only as a check: its Layout is dropped and the lines are kept, so a text that
// does not parse never becomes a document and its error goes back to the caller.
kv::Result<LayoutDocument> LayoutDocument::fromText(const QString& text, const QString& source) {
  kv::Result<Layout> parsed = parseLayout(text, source);
  if (!parsed.ok()) return kv::Result<LayoutDocument>(parsed.status());
  LayoutDocument d;
  // The byte order mark and the carriage returns are taken off, so that lines_ holds bare lines;
  // text() therefore writes plain line feeds.
  QString t = text;
  if (t.startsWith(QChar(0xFEFF))) t.remove(0, 1);
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  d.lines_ = t.split('\n');
  // One trailing newline is dropped here because text() adds one; without this, each load and save
  // would add an empty line.
  if (!d.lines_.isEmpty() && d.lines_.last().isEmpty()) d.lines_.removeLast();
  d.source_ = source;
  d.reindex();
  return d;
}

QString LayoutDocument::text() const { return lines_.join('\n') + '\n'; }

// Parses the current lines anew. The setters do not check what they write, so this can fail after
// an edit.
kv::Result<Layout> LayoutDocument::layout() const { return parseLayout(text(), source_); }

// Rebuilds bands_ from nothing, with line numbers counted from 0 over all lines, comments and
// blanks included. Blank, comment and unsplittable lines are passed over, as are elements outside
// a band. ElementRefs taken earlier may point to another element afterwards, because they hold
// positions and not identities.
void LayoutDocument::reindex() {
  bands_.clear();
  bool inBand = false;
  for (int i = 0; i < lines_.size(); ++i) {
    const QString t = lines_.at(i).trimmed();
    if (t.isEmpty() || t.startsWith('#')) continue;
    kv::Result<LayoutStatement> st = splitLayoutStatement(t);
    if (!st.ok() || st.value().words.isEmpty()) continue;
    const QString kw = st.value().words.first().toLower();
    if (kw == "band") {
      BandInfo b;
      b.line = i;
      QStringList title = st.value().words.mid(1);
      // newpage is a flag and no part of the band's name, so setFlag() can switch it without
      // making the indexed title stale.
      title.removeIf([](const QString& w) { return w.compare(QLatin1String("newpage"), Qt::CaseInsensitive) == 0; });
      b.title = title.join(' ').toLower();
      bands_.push_back(b);
      inBand = true;
    } else if (kw == "end" && inBand) {
      // addElement() inserts at this line, which pushes "end" down and leaves the new element
      // last.
      bands_.back().endLine = i;
      inBand = false;
    } else if (inBand && isElementKeyword(kw)) {
      // The position in this list is the element number of an ElementRef.
      bands_.back().elementLines.push_back(i);
    }
  }
}

int LayoutDocument::elementCount(int band) const {
  return band >= 0 && band < static_cast<int>(bands_.size()) ? static_cast<int>(bands_[band].elementLines.size()) : 0;
}

// A negative element number means the band statement itself, which is how band attributes such as
// height are reached. A band or element out of range gives -1, which statement() reads as an empty
// statement and setters treat as nothing to do.
int LayoutDocument::lineOf(ElementRef e) const {
  if (e.band < 0 || e.band >= static_cast<int>(bands_.size())) return -1;
  const BandInfo& b = bands_[static_cast<size_t>(e.band)];
  if (e.element < 0) return b.line;
  return e.element < static_cast<int>(b.elementLines.size()) ? b.elementLines[static_cast<size_t>(e.element)] : -1;
}

// A line out of range or one that does not split gives an empty statement, so the getters built on
// this need no error path.
LayoutStatement LayoutDocument::statement(int line) const {
  if (line < 0 || line >= lines_.size()) return {};
  kv::Result<LayoutStatement> st = splitLayoutStatement(lines_.at(line));
  return st.ok() ? st.value() : LayoutStatement{};
}

// Rewrites one line and keeps its indentation. The number of lines does not change, so the index
// stays valid without reindex(). Spacing and quoting inside the line follow joinLayoutStatement().
void LayoutDocument::setStatement(int line, const LayoutStatement& st) {
  if (line < 0 || line >= lines_.size()) return;
  const QString next = indentOf(lines_.at(line)) + joinLayoutStatement(st);
  // An edit that yields the same line does not mark the document as modified.
  if (next == lines_.at(line)) return;
  lines_[line] = next;
  modified_ = true;
}

QString LayoutDocument::kind(ElementRef e) const {
  if (!e.valid()) return {};
  const LayoutStatement st = statement(lineOf(e));
  return st.words.isEmpty() ? QString() : st.words.first().toLower();
}

QString LayoutDocument::attr(ElementRef e, const QString& key) const {
  const LayoutStatement st = statement(lineOf(e));
  // The splitter lower-cases keys, so the wanted key is lowered to match. An absent attribute and
  // an empty one both read as empty.
  for (const auto& [k, v] : st.attrs)
    if (k == key.toLower()) return v;
  return {};
}

// The fallback also stands in for a value that is not a number.
double LayoutDocument::number(ElementRef e, const QString& key, double fallback) const {
  bool ok = false;
  const double d = attr(e, key).toDouble(&ok);
  return ok ? d : fallback;
}

// An empty value removes the attribute, which lets the format's default apply again. An existing
// attribute keeps its place in the line; a new one goes last.
void LayoutDocument::setAttr(ElementRef e, const QString& key, const QString& value) {
  const int line = lineOf(e);
  if (line < 0) return;
  LayoutStatement st = statement(line);
  const QString k = key.toLower();
  auto it = std::find_if(st.attrs.begin(), st.attrs.end(), [&](const auto& a) { return a.first == k; });
  if (value.isEmpty()) {
    if (it != st.attrs.end()) st.attrs.erase(it);
  } else if (it != st.attrs.end()) {
    it->second = value;
  } else {
    st.attrs.emplace_back(k, value);
  }
  setStatement(line, st);
}

// The qualified name is needed: inside the class, number alone would find the member that reads an
// attribute.
void LayoutDocument::setNumber(ElementRef e, const QString& key, double value) { setAttr(e, key, report::number(value)); }

bool LayoutDocument::flag(ElementRef e, const QString& f) const {
  return hasWord(statement(lineOf(e)), f, 1);
}

// Returns early when the flag already stands as wanted, so a flag is not written twice; switching
// it off removes every occurrence, whatever its letter case.
void LayoutDocument::setFlag(ElementRef e, const QString& f, bool on) {
  const int line = lineOf(e);
  if (line < 0) return;
  LayoutStatement st = statement(line);
  if (on == hasWord(st, f, 1)) return;
  if (on) st.words << f.toLower();
  else st.words.removeIf([&](const QString& w) { return w.compare(f, Qt::CaseInsensitive) == 0; });
  setStatement(line, st);
}

QString LayoutDocument::expression(ElementRef e) const { return statement(lineOf(e)).expr; }

// An expression that is blank after trimming also clears hasExpr, so the statement loses its
// expression part.
void LayoutDocument::setExpression(ElementRef e, const QString& expr) {
  const int line = lineOf(e);
  if (line < 0) return;
  LayoutStatement st = statement(line);
  st.expr = expr.trimmed();
  st.hasExpr = !st.expr.isEmpty();
  setStatement(line, st);
}

// True for one single literal. "a" + "b" also begins and ends with a quote mark, but has the same
// mark inside and is refused; the size test keeps a lone mark from counting as both ends.
bool LayoutDocument::isCaption(ElementRef e) const {
  const QString x = expression(e);
  if (x.size() < 2) return false;
  const QChar q = x.front();
  return (q == '"' || q == '\'') && x.back() == q && !x.mid(1, x.size() - 2).contains(q);
}

QString LayoutDocument::caption(ElementRef e) const {
  if (!isCaption(e)) return {};
  const QString x = expression(e);
  return x.mid(1, x.size() - 2);
}

void LayoutDocument::setCaption(ElementRef e, const QString& text) { setExpression(e, textLiteral(text)); }

// Only the left and top edges limit the move; nothing stops an element at the right or at the
// band's foot.
void LayoutDocument::moveBy(ElementRef e, double dx, double dy) {
  if (!e.valid()) return;
  const bool line = kind(e) == QLatin1String("line");
  // A line keeps its length: both ends move, and neither leaves the band.
  const double minX = line ? std::min(number(e, "x"), number(e, "x2")) : number(e, "x");
  const double minY = line ? std::min(number(e, "y"), number(e, "y2")) : number(e, "y");
  // The shift is cut so that the smallest coordinate ends at 0 or more. A line with x=10 x2=4
  // moved by -6 is shifted by -4, to x=6 x2=0. An element that starts at a negative position is
  // pulled back to the edge.
  dx = std::max(dx, -minX);
  dy = std::max(dy, -minY);
  setNumber(e, "x", number(e, "x") + dx);
  setNumber(e, "y", number(e, "y") + dy);
  if (line) {
    setNumber(e, "x2", number(e, "x2") + dx);
    setNumber(e, "y2", number(e, "y2") + dy);
  }
}

double LayoutDocument::bandHeight(int band) const { return number({band, -1}, "height"); }
void LayoutDocument::setBandHeight(int band, double mm) { setNumber({band, -1}, "height", std::max(0.0, mm)); }

// Appends an element with starting values to a band and returns its reference. An unknown band or
// kind returns an empty reference before any line is changed.
LayoutDocument::ElementRef LayoutDocument::addElement(int band, const QString& kind) {
  if (band < 0 || band >= static_cast<int>(bands_.size())) return {};
  const BandInfo& b = bands_[static_cast<size_t>(band)];
  const QString k = kind.toLower();
  QString line;
  if (k == "text") line = QStringLiteral("text x=0 y=0 w=30 h=6 : \"文字\"");
  else if (k == "field") line = QStringLiteral("field x=0 y=0 w=30 h=6 : \"\"");
  else if (k == "line") line = QStringLiteral("line x=0 y=0 x2=30 y2=0");
  else if (k == "box") line = QStringLiteral("box x=0 y=0 w=30 h=6");
  else if (k == "picture") line = QStringLiteral("picture x=0 y=0 w=20 h=20 keep : \"\"");
  else return {};
  // Follows the indentation of the band's last element, or in an empty band goes two blanks deeper
  // than the band line.
  const QString indent = b.elementLines.empty() ? indentOf(lines_.at(b.line)) + QStringLiteral("  ")
                                                : indentOf(lines_.at(b.elementLines.back()));
  lines_.insert(b.endLine, indent + line);
  modified_ = true;
  // This clears bands_, so the reference b must not be used from here on.
  reindex();
  return {band, elementCount(band) - 1};
}

// Later elements of the same band move down by one number, so references to them must be taken
// again.
void LayoutDocument::removeElement(ElementRef e) {
  if (!e.valid()) return;
  const int line = lineOf(e);
  if (line < 0) return;
  lines_.removeAt(line);
  modified_ = true;
  reindex();
}

// The name is the first word after the keyword that is neither bold nor italic, so the flags may
// stand before it. The first matching line counts; -1 means the font is not declared.
int LayoutDocument::fontLine(const QString& name) const {
  for (int i = 0; i < lines_.size(); ++i) {
    const LayoutStatement st = statement(i);
    if (st.words.size() >= 2 && st.words.first().compare(QLatin1String("font"), Qt::CaseInsensitive) == 0) {
      QStringList words = st.words.mid(1);
      words.removeIf([](const QString& w) {
        return w.compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0 ||
               w.compare(QLatin1String("italic"), Qt::CaseInsensitive) == 0;
      });
      if (!words.isEmpty() && words.first().compare(name, Qt::CaseInsensitive) == 0) return i;
    }
  }
  return -1;
}

// "default" is listed first even when no statement declares it. Names are lower-cased and listed
// once.
QStringList LayoutDocument::fontNames() const {
  QStringList names{QStringLiteral("default")};
  for (int i = 0; i < lines_.size(); ++i) {
    const LayoutStatement st = statement(i);
    if (st.words.size() < 2 || st.words.first().compare(QLatin1String("font"), Qt::CaseInsensitive) != 0) continue;
    for (const QString& w : st.words.mid(1)) {
      if (w.compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0 ||
          w.compare(QLatin1String("italic"), Qt::CaseInsensitive) == 0)
        continue;
      if (!names.contains(w.toLower())) names << w.toLower();
      break;
    }
  }
  return names;
}

// An undeclared font gives the FontSpec defaults: no family, 10 points, neither bold nor italic.
FontSpec LayoutDocument::font(const QString& name) const {
  FontSpec f;
  const int line = fontLine(name);
  if (line < 0) return f;
  const LayoutStatement st = statement(line);
  f.bold = hasWord(st, QStringLiteral("bold"), 1);
  f.italic = hasWord(st, QStringLiteral("italic"), 1);
  for (const auto& [k, v] : st.attrs) {
    if (k == "family") f.family = v;
    if (k == "size") f.size = v.toDouble();
  }
  return f;
}

// Builds the whole statement from f and replaces the font's line, or inserts one when the name is
// new. An empty family is left out, which stands for the installed CJK font.
void LayoutDocument::setFont(const QString& name, const FontSpec& f) {
  LayoutStatement st;
  st.words << QStringLiteral("font") << name.toLower();
  if (f.bold) st.words << QStringLiteral("bold");
  if (f.italic) st.words << QStringLiteral("italic");
  if (!f.family.isEmpty()) st.attrs.emplace_back(QStringLiteral("family"), f.family);
  st.attrs.emplace_back(QStringLiteral("size"), report::number(f.size));
  const int line = fontLine(name);
  if (line >= 0) {
    setStatement(line, st);
    return;
  }
  // A new font goes after the last font statement before the first band, else just before that
  // band, else at the end. In a new report the default font is at index 2, so the next one is
  // inserted at 3, above the band.
  int at = -1;
  for (int i = 0; i < lines_.size(); ++i) {
    const LayoutStatement s = statement(i);
    if (s.words.isEmpty()) continue;
    const QString kw = s.words.first().toLower();
    if (kw == "font") at = i + 1;
    if (kw == "band") {
      if (at < 0) at = i;
      break;
    }
  }
  if (at < 0) at = static_cast<int>(lines_.size());
  lines_.insert(at, joinLayoutStatement(st));
  modified_ = true;
  reindex();
}

// ---- Sample rows ----------------------------------------------------------------

namespace {

enum class SampleType { kText, kNumber, kDate, kBool };

// Values vary with the row, counted from 0: texts end in 1, 2, 3, numbers run 1234.5, 1345.5,
// 1456.5, dates advance by a day, and booleans alternate from true.
QVariant sampleValue(const QString& name, SampleType t, int row) {
  switch (t) {
    case SampleType::kText: return QStringLiteral("%1 %2").arg(name).arg(row + 1);
    case SampleType::kNumber: return numberVariant(*kv::Decimal::parse(std::to_string(1234 + row * 111) + ".5"));
    case SampleType::kDate: return QDate(2026, 12, 1).addDays(row);
    case SampleType::kBool: return row % 2 == 0;
  }
  return {};
}

// One row of values by name, for the trial of the types.
class SampleScope : public ExprScope {
 public:
  // Every name starts as text; sampleRows() changes the types through types().
  SampleScope(const QStringList& names, const QStringList& numbers, const QString& dateFormat)
      : names_(names), numbers_(numbers), dateFormat_(dateFormat), types_(static_cast<size_t>(names.size()), SampleType::kText) {}
  // Row names take the first slots and the numbers follow: with three names, the first number has
  // slot 3.
  int resolve(const QString& lower) const override {
    const qsizetype i = names_.indexOf(lower);
    if (i >= 0) return static_cast<int>(i);
    const qsizetype n = numbers_.indexOf(lower);
    return n >= 0 ? static_cast<int>(names_.size() + n) : -1;
  }
  // The type is looked up at each call, so an expression bound once sees a changed type without
  // being bound again. Trials use row 0, and every number from the second list reads as 1.
  QVariant fetch(int slot) const override {
    if (slot < names_.size()) return sampleValue(names_.at(slot), types_[static_cast<size_t>(slot)], 0);
    return numberVariant(kv::Decimal::fromInt(1));
  }
  QString dateFormat() const override { return dateFormat_; }
  std::vector<SampleType>& types() { return types_; }

 private:
  QStringList names_, numbers_;
  QString dateFormat_;
  std::vector<SampleType> types_;
};

// Gathers the expressions of groups, totals and elements, in that order. Each is parsed again from
// its text, so the binding in sampleRows() works on these and not on the layout's own; null ones
// are skipped.
std::vector<Expression> expressionsOf(const Layout& l) {
  std::vector<Expression> out;
  auto add = [&](const Expression& e) {
    if (e.isNull()) return;
    auto fresh = Expression::parse(e.text());
    if (fresh.ok()) out.push_back(std::move(fresh).value());
  };
  for (const Group& g : l.groups) add(g.expr);
  for (const Total& t : l.totals) add(t.expr);
  auto band = [&](const std::optional<Band>& b) {
    if (!b) return;
    for (const Element& e : b->elements) {
      add(e.expr);
      add(e.when);
    }
  };
  band(l.title);
  band(l.pageHeader);
  band(l.detail);
  band(l.pageFooter);
  band(l.summary);
  for (const auto& b : l.groupHeaders) band(b);
  for (const auto& b : l.groupFooters) band(b);
  return out;
}

// Only ExprError counts as a failed trial; other exceptions pass through to the caller.
bool evaluates(const Expression& e, const ExprScope& scope) {
  try {
    (void)e.eval(scope);
    return true;
  } catch (const ExprError&) {
    return false;
  }
}

// A scope that knows no name: binding to it answers every name read.
class NoNames : public ExprScope {
 public:
  int resolve(const QString&) const override { return -1; }
  QVariant fetch(int) const override { return {}; }
};

}  // namespace

// Makes count rows with a column for each name the expressions read, in three steps: collect the
// names, settle their types, fill in values. Types found for one expression stay in force for the
// ones after it.
MemoryRowSource sampleRows(const Layout& layout, int count) {
  std::vector<Expression> exprs = expressionsOf(layout);
  // These names and the totals are worked out while a report runs, so they must not become
  // columns; in the trials they read as 1.
  QStringList numbers{QStringLiteral("_pageno"), QStringLiteral("_recno")};
  for (const Total& t : layout.totals) numbers << t.name.toLower();
  QStringList names;
  std::vector<QStringList> namesOf;
  for (Expression& e : exprs) {
    QStringList mine;
    NoNames none;
    Expression probe = e;
    for (const QString& n : probe.bind(none)) {
      const QString lower = n.toLower();
      if (numbers.contains(lower)) continue;
      mine << lower;
      if (!names.contains(lower)) names << lower;
    }
    namesOf.push_back(mine);
  }
  SampleScope scope(names, numbers, layout.dateFormat);
  // Each expression in turn: when it fails with the types so far, the types
  // of its names are tried one name at a time until it evaluates.
  for (size_t i = 0; i < exprs.size(); ++i) {
    Expression e = exprs[i];
    (void)e.bind(scope);
    if (evaluates(e, scope)) continue;
    bool fixed = false;
    for (const QString& n : namesOf[i]) {
      SampleType& t = scope.types()[static_cast<size_t>(names.indexOf(n))];
      const SampleType was = t;
      // Text comes last but is still tried, because an earlier expression may have given this name
      // another type.
      for (SampleType candidate : {SampleType::kNumber, SampleType::kDate, SampleType::kBool, SampleType::kText}) {
        t = candidate;
        if (evaluates(e, scope)) {
          fixed = true;
          break;
        }
      }
      if (fixed) break;
      // Put back before the next name is tried, so that this step changes one name at a time.
      t = was;
    }
    // Two names wrong at once (closemk = 1 ... pmark = 1): the combinations
    // of a few names' types, tried in turn.
    const QStringList& mine = namesOf[i];
    // Six names already mean 4096 combinations; an expression with more keeps the types it has.
    if (fixed || mine.isEmpty() || mine.size() > 6) continue;
    constexpr SampleType kinds[] = {SampleType::kText, SampleType::kNumber, SampleType::kDate, SampleType::kBool};
    std::vector<SampleType> before;
    for (const QString& n : mine) before.push_back(scope.types()[static_cast<size_t>(names.indexOf(n))]);
    int combinations = 1;
    for (qsizetype k = 0; k < mine.size(); ++k) combinations *= 4;
    for (int c = 1; c < combinations && !fixed; ++c) {
      // c is read as a base-4 number with one digit per name, lowest digit first. With two names,
      // c=6 gives digits 2 and 1: the first name is a date, the second a number.
      int digits = c;
      for (const QString& n : mine) {
        scope.types()[static_cast<size_t>(names.indexOf(n))] = kinds[digits % 4];
        digits /= 4;
      }
      fixed = evaluates(e, scope);
    }
    // No combination worked, so the earlier types return and this expression does not disturb the
    // others.
    if (!fixed)
      for (qsizetype k = 0; k < mine.size(); ++k)
        scope.types()[static_cast<size_t>(names.indexOf(mine.at(k)))] = before[static_cast<size_t>(k)];
  }
  // Values are added in the order of names, which is the order of the columns. A count of zero
  // gives the columns without rows.
  MemoryRowSource rows(names);
  for (int r = 0; r < count; ++r) {
    std::vector<QVariant> values;
    for (qsizetype f = 0; f < names.size(); ++f)
      values.push_back(sampleValue(names.at(f), scope.types()[static_cast<size_t>(f)], r));
    rows.addRow(std::move(values));
  }
  return rows;
}

}  // namespace kv::report
