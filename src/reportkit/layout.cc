/*
 * Turns the text of a report or label layout into a Layout, and splits or joins single statements
 * for callers that work on one line. A file goes from findLayout through loadLayout and
 * parseLayout to LayoutParser::run, which cuts each line with split() and hands the Statement to
 * the handler for its keyword. The handlers fill one shared Layout, so a font or group has to be
 * declared before a line that names it, while checks across statements wait for finishLayout.
 * Inside, errors travel as ParseError; run() and splitLayoutStatement() catch them and answer a
 * kv::Result.
 */
#include "reportkit/layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <map>

namespace kv::report {

namespace {

// One statement split into words, attributes and the expression after ':'.
struct Statement {
  // A quoted word is stored without its quotes, and "" counts as a word that is empty.
  QStringList words;                 // bare words, in order (the keyword first)
  // In file order and with duplicates still present; Attrs is what refuses a key given twice.
  // Values keep their letter case.
  std::vector<std::pair<QString, QString>> attrs;  // key lower-cased
  QString expr;
  // Set by the ':' itself, even when nothing follows it, so the code that needs an expression also
  // tests expr for being empty.
  bool hasExpr = false;
};

// Holds the bare message only. The place is added where it is caught: run() puts the source and
// line_ in front, splitLayoutStatement() passes the message on as it is.
class ParseError {
 public:
  explicit ParseError(QString m) : message(std::move(m)) {}
  QString message;
};

// The format's limits.  A damaged or hostile file must not make the reader
// or the renderer allocate or loop beyond what a real layout needs: a layout
// is a few kilobytes, its lengths fit a sheet of paper, its expressions are
// a line each.
constexpr qint64 kMaxLayoutBytes = 1 << 20;
// Attrs::number uses this as its default upper bound and, negated, as its default lower bound:
// x=-5 is accepted, while w=-5 fails because its caller passes a minimum of 0.
constexpr double kMaxLength = 2000;    // mm, any position, size or margin
constexpr double kMaxFontSize = 200;   // points
constexpr double kMaxPen = 20;         // mm
// Applies to each direction by itself, so one page holds at most 100 x 100 = 10000 labels.
constexpr int kMaxLabelsAcross = 100;  // labels across or down a page
constexpr qsizetype kMaxExpressionLength = 2000;
// The 32nd open parenthesis is still accepted, the 33rd is refused.
constexpr int kMaxExpressionDepth = 32;  // parentheses within parentheses

// Refuses an expression text longer or deeper than the format allows
// before the expression parser sees it.
void checkExpressionText(const QString& text) {
  if (text.size() > kMaxExpressionLength)
    throw ParseError(QStringLiteral("運算式長 %1 字,超過上限 %2 字").arg(text.size()).arg(kMaxExpressionLength));
  // Parentheses inside a quoted text do not nest anything and must not count: ('((' + A) reaches
  // depth 1, not 3. A text ends only at the quote character that opened it, so "it's (" is one
  // text.
  int depth = 0;
  QChar quote;
  for (const QChar c : text) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      if (++depth > kMaxExpressionDepth)
        throw ParseError(QStringLiteral("運算式的括號超過 %1 層").arg(kMaxExpressionDepth));
    } else if (c == ')') {
      --depth;
    }
  }
}

// Cuts a line from left to right without knowing any keyword. For example, field x=10 font="Big
// One" : A + ':' gives the word field, the attributes x=10 and font=Big One, and the expression A
// + ':'.
Statement split(const QString& line) {
  Statement st;
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n) {
    while (i < n && line.at(i).isSpace()) ++i;
    if (i >= n) break;
    // The first ':' outside quotes ends the tokens and the rest is taken verbatim, so an
    // expression may hold colons, quotes and '=' without escaping. The token loop below also stops
    // at ':', so x=5:NAME needs no blanks around it.
    if (line.at(i) == ':') {
      st.hasExpr = true;
      st.expr = line.mid(i + 1).trimmed();
      break;
    }
    // A token: word, word=value or word="value"
    QString key, value;
    bool hasValue = false;
    // Characters go to the key until the first '=' and to the value from then on. Later '=' signs
    // are ordinary characters of the value: when=A=B gives the key when and the value A=B.
    QString* out = &key;
    while (i < n && !line.at(i).isSpace() && line.at(i) != ':') {
      const QChar c = line.at(i);
      if (c == '=' && !hasValue) {
        hasValue = true;
        out = &value;
        ++i;
        continue;
      }
      // Quotes may start in the middle of a token and only protect what they enclose, so a"b c"d
      // is the single word ab cd. An '=' or ':' inside them does not split, which
      // quotedWhereNeeded relies on.
      if (c == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
          const QChar d = line.at(i++);
          if (d == '\\' && i < n) { out->append(line.at(i++)); continue; }
          if (d == '"') { closed = true; break; }
          out->append(d);
        }
        if (!closed) throw ParseError(QStringLiteral("引號內的文字沒有結束"));
        continue;
      }
      out->append(c);
      ++i;
    }
    if (hasValue) {
      if (key.isEmpty()) throw ParseError(QStringLiteral("'=' 前面沒有名稱"));
      st.attrs.emplace_back(key.toLower(), value);
    } else {
      st.words << key;
    }
  }
  return st;
}

// The attributes of one statement, with a record of which were asked for. A handler reads what it
// knows through text() and number() and then calls finish(), which refuses the rest. It keeps a
// reference to the Statement, which must outlive it.
class Attrs {
 public:
  explicit Attrs(const Statement& st) : st_(st) {
    for (const auto& [k, v] : st.attrs) {
      if (map_.contains(k)) throw ParseError(QStringLiteral("'%1' 重複指定").arg(k));
      map_.insert(k, v);
    }
  }
  // Does not mark the attribute as used. A caller that finds it present must still read it with
  // text() or number(), or finish() will report it as unknown.
  bool has(const QString& k) const { return map_.contains(k); }
  QString text(const QString& k, const QString& def = QString()) {
    used_ << k;
    return map_.value(k, def);
  }
  // Without a default the attribute is required. A value out of range is an error and is not
  // clamped; the default itself is returned without a range check.
  double number(const QString& k, std::optional<double> def = std::nullopt, double min = -kMaxLength,
                double max = kMaxLength) {
    used_ << k;
    if (!map_.contains(k)) {
      if (!def) throw ParseError(QStringLiteral("缺少 '%1='").arg(k));
      return *def;
    }
    bool ok = false;
    const double d = map_.value(k).toDouble(&ok);
    if (!ok) throw ParseError(QStringLiteral("'%1=' 需要數字,不是 '%2'").arg(k, map_.value(k)));
    // The finite test is needed because a NaN compares false with both bounds and would pass them.
    if (!std::isfinite(d) || d > max) throw ParseError(QStringLiteral("'%1=' 的值 %2 超出上限 %3").arg(k, map_.value(k)).arg(max));
    if (d < min) throw ParseError(QStringLiteral("'%1=' 不得小於 %2").arg(k).arg(min));
    return d;
  }
  // Every attribute must have been asked for: a misspelt one is an error.
  void finish() const {
    // Walks the statement's own list rather than the hash, so that the first unknown attribute in
    // the line is the one named.
    for (const auto& [k, v] : st_.attrs)
      if (!used_.contains(k)) throw ParseError(QStringLiteral("不明的屬性 '%1'").arg(k));
  }

 private:
  const Statement& st_;
  QHash<QString, QString> map_;
  QStringList used_;
};

// When the expression is optional and missing, the answer is a null Expression (isNull() is true),
// which later code can tell from a parsed one. A ':' with nothing after it counts as missing.
Expression parseExpr(const Statement& st, bool required, const QString& what) {
  if (!st.hasExpr || st.expr.isEmpty()) {
    if (required) throw ParseError(QStringLiteral("%1 的 ':' 後面需要運算式").arg(what));
    return Expression();
  }
  // Has to come before parse(): the limits on length and nesting are there to bound the work that
  // the parser is given.
  checkExpressionText(st.expr);
  auto e = Expression::parse(st.expr);
  if (!e) throw ParseError(QStringLiteral("運算式:%1").arg(QString::fromStdString(e.status().message())));
  return std::move(e).value();
}

// Words after the keyword that are flags (newpage, bold ...); the rest are
// answered in `rest`.
bool takeFlag(QStringList& words, const char* flag) {
  // Starts at 1 so that the keyword is never taken for a flag. One occurrence is removed per call,
  // so a repeated flag stays behind and noMoreWords reports it. Flags are taken before the name is
  // read, so a font cannot be called bold.
  for (qsizetype i = 1; i < words.size(); ++i) {
    if (words.at(i).compare(QLatin1String(flag), Qt::CaseInsensitive) == 0) {
      words.removeAt(i);
      return true;
    }
  }
  return false;
}

// `allowed` includes the keyword: 1 means the keyword alone, 2 the keyword and a name. Call it
// after takeFlag, or valid flags are reported as surplus.
void noMoreWords(const QStringList& words, qsizetype allowed) {
  if (words.size() > allowed) throw ParseError(QStringLiteral("多出的字 '%1'").arg(words.at(allowed)));
}

// QColor also knows colour names such as red, so these are accepted besides the #RRGGBB form that
// the message mentions.
QColor parseColor(const QString& s) {
  QColor c = QColor::fromString(s);
  if (!c.isValid()) throw ParseError(QStringLiteral("'%1' 不是顏色(#RRGGBB)").arg(s));
  return c;
}

// Reads one layout. Two things decide what a line may be: started_, set by the header statement,
// and band_, which has a value between 'band' and its 'end'. run() moves the result out, so an
// instance serves for one call.
class LayoutParser {
 public:
  explicit LayoutParser(const QString& source) { layout_.source = source; }

  kv::Result<Layout> run(const QString& text) {
    const QStringList lines = text.split('\n');
    int lineNo = 0;
    try {
      for (QString raw : lines) {
        ++lineNo;
        // Set before the line is split, so that an error from split() or a handler names this
        // line; groups, totals, bands and elements also store it.
        line_ = lineNo;
        if (raw.endsWith('\r')) raw.chop(1);
        // A byte order mark would stick to the first keyword and make the header statement
        // unrecognizable.
        if (lineNo == 1 && raw.startsWith(QChar(0xFEFF))) raw.remove(0, 1);
        const QString t = raw.trimmed();
        // Only a '#' at the start of a line makes a comment; further on it belongs to the
        // statement, as in fill=#FF0000.
        if (t.isEmpty() || t.startsWith('#')) continue;
        statement(split(t));
        lastLine_ = lineNo;
      }
      // What is wrong with the whole layout is told at its last statement.
      line_ = std::max(1, lastLine_);
      if (!started_) throw ParseError(QStringLiteral("配置是空的:第一個敘述必須是 'kvreport 1' 或 'kvlabel 1'"));
      if (band_) throw ParseError(QStringLiteral("第 %1 行開始的區段沒有 'end'").arg(band_->line));
      finishLayout();
    } catch (const ParseError& e) {
      return kv::Result<Layout>(kv::Code::kInvalid,
                                QStringLiteral("%1 第 %2 行:%3").arg(layout_.source).arg(line_).arg(e.message).toStdString());
    }
    return std::move(layout_);
  }

 private:
  void statement(Statement st) {
    // value(0) answers an empty string when a line has no words, as in ": A" or "x=1"; such a line
    // then ends in one of the errors for an unknown statement.
    const QString kw = st.words.value(0).toLower();
    if (!started_) {
      if (kw != "kvreport" && kw != "kvlabel")
        throw ParseError(QStringLiteral("第一個敘述必須是 'kvreport 1' 或 'kvlabel 1',不是 '%1'").arg(st.words.value(0)));
      started_ = true;
      layout_.kind = kw == "kvlabel" ? Layout::Kind::kLabel : Layout::Kind::kReport;
      bool ok = false;
      // A missing version word converts like a malformed one, with ok false, so kvreport alone
      // gets the message that asks for a version.
      const int version = st.words.value(1).toInt(&ok);
      if (!ok) throw ParseError(QStringLiteral("'%1' 需要版本號碼").arg(kw));
      if (version != kLayoutVersion)
        throw ParseError(QStringLiteral("不支援格式版本 %1(本程式讀取版本 %2)")
                             .arg(version).arg(kLayoutVersion));
      noMoreWords(st.words, 2);
      return;
    }
    // Inside a band only elements and 'end' are understood. A forgotten 'end' therefore shows up
    // at the next outer statement, or in run() when the file ends first.
    if (band_) {
      if (kw == "end") { noMoreWords(st.words, 1); closeBand(); return; }
      // Both keywords make the same element, and its content is an expression either way: a fixed
      // text is written as a literal, text x=10 y=5 w=30 h=5 : 'Total'.
      if (kw == "field" || kw == "text") return element(st, ElementKind::kField);
      if (kw == "line") return element(st, ElementKind::kLine);
      if (kw == "box") return element(st, ElementKind::kBox);
      if (kw == "picture") return element(st, ElementKind::kPicture);
      throw ParseError(QStringLiteral("'%1' 不是元件(field、text、line、box、picture)也不是 'end'").arg(st.words.value(0)));
    }
    if (kw == "page") return page(st);
    if (kw == "dateformat") {
      // The format must arrive as one word, so it needs quotes when it contains a blank or a ':'.
      if (st.words.size() != 2) throw ParseError(QStringLiteral("dateformat 需要一個以引號括住的格式"));
      layout_.dateFormat = st.words.at(1);
      if (!fourDigitYearFormat(layout_.dateFormat))
        throw ParseError(QStringLiteral("dateformat 必須以四位數顯示年份(yyyy)"));
      return;
    }
    if (kw == "font") return font(st);
    if (kw == "group") return group(st);
    if (kw == "total") return total(st);
    if (kw == "label") return label(st);
    if (kw == "band") return openBand(st);
    if (kw == "end") throw ParseError(QStringLiteral("'end' 前面沒有開始的區段"));
    throw ParseError(QStringLiteral("不明的敘述 '%1'").arg(st.words.value(0)));
  }

  void page(const Statement& st) {
    QStringList words = st.words;
    noMoreWords(words, 1);
    Attrs a(st);
    const QString size = a.text("size").toLower();
    static const std::map<QString, QPageSize::PageSizeId> sizes = {
        {"a3", QPageSize::A3}, {"a4", QPageSize::A4}, {"a5", QPageSize::A5},
        {"b5", QPageSize::B5}, {"letter", QPageSize::Letter}, {"legal", QPageSize::Legal}};
    if (!size.isEmpty()) {
      auto it = sizes.find(size);
      if (it == sizes.end()) throw ParseError(QStringLiteral("不明的紙張大小 '%1'(A3 A4 A5 B5 Letter Legal,或 width= height=)").arg(size));
      if (a.has("width") || a.has("height")) throw ParseError(QStringLiteral("請指定 size= 或 width= 與 height=,不可兩者並用"));
      layout_.pageSize = QPageSize(it->second);
    } else if (a.has("width") || a.has("height")) {
      // Neither has a default, so giving only one of the two is reported as the other one missing.
      // With no size and no measures the Layout keeps the page size it started with.
      const double w = a.number("width", std::nullopt, 10);
      const double h = a.number("height", std::nullopt, 10);
      // ExactMatch keeps the measures as given; a looser match could put a standard size of nearly
      // the same measures in their place.
      layout_.pageSize = QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    }
    const QString orient = a.text("orientation", "portrait").toLower();
    if (orient != "portrait" && orient != "landscape")
      throw ParseError(QStringLiteral("orientation 應為 portrait 或 landscape,不是 '%1'").arg(orient));
    layout_.landscape = orient == "landscape";
    layout_.left = a.number("left", 10, 0);
    layout_.top = a.number("top", 10, 0);
    layout_.right = a.number("right", 10, 0);
    layout_.bottom = a.number("bottom", 10, 0);
    a.finish();
    const QSizeF mm = layout_.pageSize.size(QPageSize::Millimeter);
    // Landscape makes the longer side the width, whichever way the sheet was given: 100 x 200 and
    // 200 x 100 both become 200 wide and 100 high. Portrait leaves the measures as they are, so a
    // custom sheet may be wider than high.
    layout_.pageWidth = layout_.landscape ? std::max(mm.width(), mm.height()) : mm.width();
    layout_.pageHeight = layout_.landscape ? std::min(mm.width(), mm.height()) : mm.height();
    // Equality is refused too, because it leaves no room: on a sheet 210 mm wide, left=100
    // right=110 fails and right=109 passes.
    if (layout_.left + layout_.right >= layout_.pageWidth || layout_.top + layout_.bottom >= layout_.pageHeight)
      throw ParseError(QStringLiteral("邊界佔滿了整個頁面"));
  }

  void font(const Statement& st) {
    QStringList words = st.words;
    FontSpec f;
    f.bold = takeFlag(words, "bold");
    f.italic = takeFlag(words, "italic");
    if (words.size() < 2) throw ParseError(QStringLiteral("font 需要名稱"));
    noMoreWords(words, 2);
    const QString name = words.at(1).toLower();
    Attrs a(st);
    f.family = a.text("family");
    f.size = a.number("size", 10, 1, kMaxFontSize);
    a.finish();
    // "default" is in the table from the start, so a layout may define it to change the font of
    // fields that name none. Fields read earlier keep the old one, since each element takes a
    // copy.
    if (fonts_.contains(name) && name != "default") throw ParseError(QStringLiteral("字型 '%1' 重複定義").arg(words.at(1)));
    fonts_.insert(name, f);
  }

  // The answer indexes layout_.groups and equally groupHeaders and groupFooters; -1 when there is
  // no such group.
  int groupIndex(const QString& name) const {
    for (size_t i = 0; i < layout_.groups.size(); ++i)
      if (layout_.groups[i].name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
  }

  void group(const Statement& st) {
    if (layout_.kind == Layout::Kind::kLabel) throw ParseError(QStringLiteral("標籤配置不能有群組"));
    QStringList words = st.words;
    Group g;
    g.newPage = takeFlag(words, "newpage");
    g.repeatHeader = takeFlag(words, "repeat");
    if (words.size() < 2) throw ParseError(QStringLiteral("group 需要名稱"));
    noMoreWords(words, 2);
    g.name = words.at(1);
    if (groupIndex(g.name) >= 0) throw ParseError(QStringLiteral("群組 '%1' 重複宣告").arg(g.name));
    // A group takes no attributes: with none asked for, finish() refuses whatever is there.
    Attrs(st).finish();
    g.expr = parseExpr(st, true, QStringLiteral("group"));
    g.line = line_;
    layout_.groups.push_back(std::move(g));
    // Every group gets an empty header and footer slot at once. The three vectors must stay
    // equally long, because bandSlot indexes the slots with the group's number.
    layout_.groupHeaders.emplace_back();
    layout_.groupFooters.emplace_back();
  }

  void total(const Statement& st) {
    if (layout_.kind == Layout::Kind::kLabel) throw ParseError(QStringLiteral("標籤配置不能有統計"));
    const QStringList& words = st.words;
    if (words.size() < 3) throw ParseError(QStringLiteral("total 需要名稱與種類(sum count avg min max)"));
    noMoreWords(words, 3);
    Total t;
    t.name = words.at(1);
    t.line = line_;
    const QString kind = words.at(2).toLower();
    if (kind == "sum") t.kind = Total::Kind::kSum;
    else if (kind == "count") t.kind = Total::Kind::kCount;
    else if (kind == "avg") t.kind = Total::Kind::kAvg;
    else if (kind == "min") t.kind = Total::Kind::kMin;
    else if (kind == "max") t.kind = Total::Kind::kMax;
    else throw ParseError(QStringLiteral("不明的統計種類 '%1'(sum count avg min max)").arg(words.at(2)));
    for (const Total& o : layout_.totals)
      if (o.name.compare(t.name, Qt::CaseInsensitive) == 0) throw ParseError(QStringLiteral("統計 '%1' 重複宣告").arg(t.name));
    Attrs a(st);
    const QString reset = a.text("reset", "report");
    a.finish();
    // The words report and page are tested before the group names, so a group with one of these
    // names cannot be a reset target.
    if (reset.compare("report", Qt::CaseInsensitive) == 0) {
      t.reset = Total::Reset::kReport;
    } else if (reset.compare("page", Qt::CaseInsensitive) == 0) {
      t.reset = Total::Reset::kPage;
    } else {
      t.reset = Total::Reset::kGroup;
      t.group = groupIndex(reset);
      if (t.group < 0) throw ParseError(QStringLiteral("reset=%1:沒有這個群組(請先宣告群組)").arg(reset));
    }
    // Only count may do without an expression; its expr is then null.
    t.expr = parseExpr(st, t.kind != Total::Kind::kCount, QStringLiteral("total %1").arg(kind));
    layout_.totals.push_back(std::move(t));
  }

  void label(const Statement& st) {
    if (layout_.kind != Layout::Kind::kLabel) throw ParseError(QStringLiteral("'label' 只能用在標籤配置(kvlabel 1)"));
    noMoreWords(st.words, 1);
    Attrs a(st);
    LabelSpec& l = layout_.label;
    l.width = a.number("width", std::nullopt, 1);
    l.height = a.number("height", std::nullopt, 1);
    // The range is checked before the cast, so the result lies between 1 and kMaxLabelsAcross. A
    // fraction is cut off: across=2.9 gives 2.
    l.across = static_cast<int>(a.number("across", 1, 1, kMaxLabelsAcross));
    l.down = static_cast<int>(a.number("down", 1, 1, kMaxLabelsAcross));
    l.hgap = a.number("hgap", 0, 0);
    l.vgap = a.number("vgap", 0, 0);
    const QString order = a.text("order", "across").toLower();
    if (order != "across" && order != "down") throw ParseError(QStringLiteral("order 應為 across 或 down,不是 '%1'").arg(order));
    l.acrossFirst = order == "across";
    a.finish();
    // Whether the labels fit is checked in finishLayout, because a 'page' statement may still
    // follow; the line is kept for that message.
    haveLabel_ = true;
    labelLine_ = line_;
  }

  void openBand(const Statement& st) {
    QStringList words = st.words;
    Band b;
    b.line = line_;
    b.newPage = takeFlag(words, "newpage");
    if (words.size() < 2) throw ParseError(QStringLiteral("band 需要種類"));
    const QString kind = words.at(1).toLower();
    static const std::map<QString, BandKind> kinds = {
        {"title", BandKind::kTitle}, {"pageheader", BandKind::kPageHeader},
        {"groupheader", BandKind::kGroupHeader}, {"detail", BandKind::kDetail},
        {"groupfooter", BandKind::kGroupFooter}, {"pagefooter", BandKind::kPageFooter},
        {"summary", BandKind::kSummary}, {"label", BandKind::kLabel}};
    auto it = kinds.find(kind);
    if (it == kinds.end()) throw ParseError(QStringLiteral("不明的區段 '%1'").arg(words.at(1)));
    b.kind = it->second;
    const bool isLabel = layout_.kind == Layout::Kind::kLabel;
    // Refuses both mismatches with one test: a label band in a report, and any other band in a
    // label layout.
    if (isLabel != (b.kind == BandKind::kLabel))
      throw ParseError(isLabel ? QStringLiteral("標籤配置只有一個區段:label")
                               : QStringLiteral("band label 只能用在標籤配置"));
    if (b.kind == BandKind::kGroupHeader || b.kind == BandKind::kGroupFooter) {
      if (words.size() < 3) throw ParseError(QStringLiteral("band %1 需要群組名稱").arg(kind));
      b.group = groupIndex(words.at(2));
      if (b.group < 0) throw ParseError(QStringLiteral("沒有群組 '%1'(請先宣告群組)").arg(words.at(2)));
      noMoreWords(words, 3);
    } else {
      noMoreWords(words, 2);
    }
    if (b.newPage && b.kind != BandKind::kTitle && b.kind != BandKind::kSummary)
      throw ParseError(QStringLiteral("newpage 只用於 title 與 summary 區段(群組請寫在 'group' 上)"));
    Attrs a(st);
    // A label band may leave its height out, since finishLayout replaces it with the height from
    // the 'label' statement.
    b.height = isLabel ? a.number("height", 0, 0) : a.number("height", std::nullopt, 0);
    a.finish();
    // Looked up here only to report a duplicate at the line that opens it. The slot is filled by
    // closeBand; until then the band collects its elements in band_.
    std::optional<Band>* slot = bandSlot(b);
    if (slot->has_value()) throw ParseError(QStringLiteral("區段 %1 重複定義").arg(words.mid(1).join(' ')));
    band_ = b;
  }

  // For the two group kinds b.group must already be a valid index. Detail and label share one
  // slot, so later code finds the repeated band of either layout kind in layout_.detail.
  std::optional<Band>* bandSlot(const Band& b) {
    switch (b.kind) {
      case BandKind::kTitle: return &layout_.title;
      case BandKind::kPageHeader: return &layout_.pageHeader;
      case BandKind::kGroupHeader: return &layout_.groupHeaders[static_cast<size_t>(b.group)];
      case BandKind::kGroupFooter: return &layout_.groupFooters[static_cast<size_t>(b.group)];
      case BandKind::kPageFooter: return &layout_.pageFooter;
      case BandKind::kSummary: return &layout_.summary;
      case BandKind::kDetail: case BandKind::kLabel: return &layout_.detail;
    }
    return &layout_.detail;
  }

  void closeBand() {
    Band b = std::move(*band_);
    band_.reset();
    // Only fields make a band stretch; the flag is also accepted on a line or box but does not
    // count here.
    for (const Element& e : b.elements) b.stretches = b.stretches || (e.stretch && e.kind == ElementKind::kField);
    *bandSlot(b) = std::move(b);
  }

  void element(const Statement& st, ElementKind kind) {
    QStringList words = st.words;
    Element e;
    e.kind = kind;
    e.line = line_;
    e.stretch = takeFlag(words, "stretch");
    e.keepAspect = takeFlag(words, "keep");
    noMoreWords(words, 1);
    Attrs a(st);
    e.x = a.number("x", std::nullopt);
    e.y = a.number("y", std::nullopt);
    // The condition is an attribute because the part after ':' is the element's content. It needs
    // quotes when it contains blanks, as in when="QTY > 0", and passes the same limits as other
    // expressions.
    if (a.has("when")) {
      const QString whenText = a.text("when");
      checkExpressionText(whenText);
      auto w = Expression::parse(whenText);
      if (!w) throw ParseError(QStringLiteral("when 條件:%1").arg(QString::fromStdString(w.status().message())));
      e.when = std::move(w).value();
    }
    switch (kind) {
      case ElementKind::kField: {
        e.w = a.number("w", std::nullopt, 0);
        e.h = a.number("h", std::nullopt, 0);
        const QString align = a.text("align", "left").toLower();
        if (align == "left") e.align = Qt::AlignLeft;
        else if (align == "center" || align == "centre") e.align = Qt::AlignHCenter;
        else if (align == "right") e.align = Qt::AlignRight;
        else throw ParseError(QStringLiteral("align 應為 left、center 或 right,不是 '%1'").arg(align));
        const QString fontName = a.text("font", "default").toLower();
        if (!fonts_.contains(fontName) && fontName != "default") throw ParseError(QStringLiteral("沒有字型 '%1'(請先以 'font' 宣告)").arg(fontName));
        // The lookup cannot miss: other names were checked just above, and "default" is in the
        // table from the start.
        e.font = fonts_.value(fontName);
        e.format = a.text("format");
        e.expr = parseExpr(st, true, QStringLiteral("field"));
        if (e.keepAspect) throw ParseError(QStringLiteral("keep 只用於圖片"));
        break;
      }
      case ElementKind::kLine:
        e.x2 = a.number("x2", std::nullopt);
        e.y2 = a.number("y2", std::nullopt);
        e.pen = a.number("pen", 0.2, 0, kMaxPen);
        // Tests hasExpr and not expr, so even a lone ':' at the end of the line is refused.
        if (st.hasExpr) throw ParseError(QStringLiteral("線條不能有運算式"));
        break;
      case ElementKind::kBox:
        e.w = a.number("w", std::nullopt, 0);
        e.h = a.number("h", std::nullopt, 0);
        e.pen = a.number("pen", 0.2, 0, kMaxPen);
        if (a.has("fill")) e.fill = parseColor(a.text("fill"));
        if (st.hasExpr) throw ParseError(QStringLiteral("方框不能有運算式"));
        break;
      case ElementKind::kPicture:
        e.w = a.number("w", std::nullopt, 0);
        e.h = a.number("h", std::nullopt, 0);
        e.expr = parseExpr(st, true, QStringLiteral("picture"));
        break;
    }
    if (kind != ElementKind::kPicture && e.keepAspect) throw ParseError(QStringLiteral("keep 只用於圖片"));
    if (kind == ElementKind::kPicture && e.stretch) throw ParseError(QStringLiteral("圖片不能伸展(stretch)"));
    // Must follow the switch, where each kind asks for its own attributes. This is what makes pen=
    // an unknown attribute on a field.
    a.finish();
    band_->elements.push_back(std::move(e));
  }

  // Checks what no single statement can decide, since page, label and bands may come in varying
  // order. It moves line_ before each later check so that the message points at the statement
  // concerned.
  void finishLayout() {
    if (!layout_.detail) {
      throw ParseError(layout_.kind == Layout::Kind::kLabel ? QStringLiteral("配置沒有 label 區段")
                                                           : QStringLiteral("配置沒有 detail 區段"));
    }
    if (layout_.kind == Layout::Kind::kLabel) {
      if (!haveLabel_) throw ParseError(QStringLiteral("標籤配置需要 'label' 敘述"));
      LabelSpec& l = layout_.label;
      // n labels have n - 1 gaps between them: left=10, two labels of 90 mm and hgap=5 use 10 +
      // 180 + 5 = 195 mm. The right and bottom margins are not counted, so labels may reach into
      // them.
      const double usedW = layout_.left + l.across * l.width + (l.across - 1) * l.hgap;
      const double usedH = layout_.top + l.down * l.height + (l.down - 1) * l.vgap;
      line_ = labelLine_;
      // The 0.01 mm of slack lets a sheet that is filled exactly pass in spite of rounding in the
      // sums.
      if (usedW > layout_.pageWidth + 0.01 || usedH > layout_.pageHeight + 0.01)
        throw ParseError(QStringLiteral("%1 x %2 張 %3 x %4 mm 的標籤放不進頁面")
                             .arg(l.across).arg(l.down).arg(l.width).arg(l.height));
      layout_.detail->height = l.height;
    }
    // On a sheet 297 mm high with margins of 10 there are 277 mm; a page header of 20 and a footer
    // of 10 leave at most 247 for the detail band. Title, summary and group bands are not part of
    // this check.
    const double body = layout_.pageHeight - layout_.top - layout_.bottom;
    const double fixed = (layout_.pageHeader ? layout_.pageHeader->height : 0) +
                         (layout_.pageFooter ? layout_.pageFooter->height : 0);
    line_ = layout_.detail->line;
    if (layout_.kind == Layout::Kind::kReport && fixed + layout_.detail->height > body)
      throw ParseError(QStringLiteral("頁首、頁尾與明細區段的高度超過頁面"));
  }

  Layout layout_;
  QHash<QString, FontSpec> fonts_{{QStringLiteral("default"), FontSpec{}}};
  std::optional<Band> band_;
  bool started_ = false;
  bool haveLabel_ = false;
  // The line an error is reported at, counted from 1.
  int line_ = 0;
  int lastLine_ = 0;
  int labelLine_ = 0;
};

}  // namespace

// Every run of the letter y must be exactly four long and there must be at least one: yyyy/MM/dd
// passes, yy/MM/dd, yyyyy and MM/dd fail. Quoted parts of a format are not skipped, so a single y
// in a literal word fails as well.
bool fourDigitYearFormat(const QString& format) {
  static const QRegularExpression years(QStringLiteral("y+"));
  bool any = false;
  for (const QRegularExpressionMatch& m : years.globalMatch(format)) {
    if (m.capturedLength() != 4) return false;
    any = true;
  }
  return any;
}

// Splits only: keywords, duplicate attributes and expressions are not checked, and a comment line
// comes back as ordinary words. A blank line gives a statement without words.
kv::Result<LayoutStatement> splitLayoutStatement(const QString& line) {
  try {
    Statement st = split(line.trimmed());
    return LayoutStatement{st.words, st.attrs, st.hasExpr, st.expr};
  } catch (const ParseError& e) {
    return kv::Result<LayoutStatement>(kv::Code::kInvalid, e.message.toStdString());
  }
}

namespace {

// The counterpart of the quoting in split(): quotes are added for blanks and for the characters
// that split() treats specially, and an empty text becomes "" because it would otherwise vanish
// from the line. For example, 12" x is written as "12\" x".
QString quotedWhereNeeded(const QString& s) {
  static const QRegularExpression special(QStringLiteral("[\\s\"=:\\\\]"));
  if (!s.isEmpty() && !s.contains(special)) return s;
  QString out = QStringLiteral("\"");
  for (const QChar c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

// Words come first, then attributes, then the expression, so splitting the result gives the same
// parts although spacing and the mixing of words and attributes may differ from the line first
// read. The expression needs no quoting because split() takes everything after the ':'.
QString joinLayoutStatement(const LayoutStatement& st) {
  QStringList parts;
  for (const QString& w : st.words) parts << quotedWhereNeeded(w);
  for (const auto& [k, v] : st.attrs) parts << k + '=' + quotedWhereNeeded(v);
  QString line = parts.join(' ');
  if (st.hasExpr) line += QStringLiteral(" : ") + st.expr;
  return line;
}

// `source` is only a label: it is stored in the Layout and begins each error message.
kv::Result<Layout> parseLayout(const QString& text, const QString& source) {
  return LayoutParser(source).run(text);
}

kv::Result<Layout> loadLayout(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return kv::Result<Layout>(kv::Code::kNotFound, QStringLiteral("無法讀取報表配置檔 %1:%2").arg(path, f.errorString()).toStdString());
  // Tested before reading, so that an oversized file is refused without loading it; the read below
  // is capped at the same limit.
  if (f.size() > kMaxLayoutBytes)
    return kv::Result<Layout>(kv::Code::kCorrupt, QStringLiteral("報表配置檔損壞(%1): 檔案長 %2 位元組,超過上限 %3")
                                                      .arg(QFileInfo(path).fileName()).arg(f.size()).arg(kMaxLayoutBytes)
                                                      .toStdString());
  const QByteArray bytes = f.read(kMaxLayoutBytes);
  return parseLayout(QString::fromUtf8(bytes), QFileInfo(path).fileName());
}

// Earlier folders win, then the folder itself over its rpt subfolder, then .rpt over .lbl. So
// x.lbl in the first folder's rpt subfolder is chosen before x.rpt in the second folder. The
// answer is empty when nothing matches.
QString findLayout(const QString& name, const QStringList& folders) {
  const QStringList wanted = {name + QStringLiteral(".rpt"), name + QStringLiteral(".lbl")};
  for (const QString& folder : folders) {
    for (const QString& sub : {QString(), QStringLiteral("rpt")}) {
      QDir dir(sub.isEmpty() ? folder : QDir(folder).filePath(sub));
      if (!dir.exists()) continue;
      // Names ignore letter case, as on the file systems the layouts come from.
      const QStringList entries = dir.entryList(QDir::Files);
      for (const QString& want : wanted)
        for (const QString& e : entries)
          if (e.compare(want, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    }
  }
  return QString();
}

// `name` comes without its extension, because findLayout appends one: invoice.rpt would be looked
// for as invoice.rpt.rpt.
kv::Result<Layout> loadLayoutByName(const QString& name, const QStringList& folders) {
  const QString path = findLayout(name, folders);
  if (path.isEmpty())
    return kv::Result<Layout>(kv::Code::kNotFound,
                              QStringLiteral("搜尋路徑中找不到報表配置檔 %1(.rpt 或 .lbl)").arg(name).toStdString());
  return loadLayout(path);
}

}  // namespace kv::report
