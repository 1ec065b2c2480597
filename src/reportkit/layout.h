// Report and label layouts: the text format, its parser and the search for
// a layout by name.
//
// ======================================================================
// The layout format, version 1
// ======================================================================
// A layout is a UTF-8 text file in the installation's rpt/ folder:
// `<name>.rpt` for a report, `<name>.lbl` for a label layout.  It is found by
// its bare name (letter case ignored) on the search path: for each folder F,
// F/<name>.rpt, F/<name>.lbl, then F/rpt/<name>.rpt, F/rpt/<name>.lbl.
//
// One statement per line; "#" at the start of a line (after blanks) begins a
// comment line; blank lines are ignored.  A statement is a keyword followed by
// words and key=value attributes; a value is a number, a word, or a text in
// double quotes ("a \"quoted\" word", \\ for a backslash).  Where a statement
// takes an expression, it follows the first ":" outside quotes and runs to
// the end of the line (the expression language is described in expr.h; it
// reads the row's fields, the report's variables such as nTotpage and the
// criteria, the totals, and _pageno, the page number, and _recno, the row's
// number from 1).  Lengths are millimetres (decimals allowed), font sizes
// points.  Keywords and attribute names ignore letter case.
//
//   kvreport 1            first statement of a report layout: format and version
//   kvlabel 1             first statement of a label layout
//
//   page size=A4 orientation=portrait left=10 top=10 right=10 bottom=10
//       size: A3 A4 A5 B5 Letter Legal, or width=.. height=.. in mm (portrait
//       sizes; landscape turns them); margins default to 10
//   dateformat "yyyy/MM/dd"
//       how DTOC() and dates print (QDate format letters; the year must be
//       "yyyy": years are always shown with four digits)
//   font NAME family="AR PL UMing TW" size=10 bold italic
//       a named font; "default" is the font of elements without font=.  A
//       family that is not installed, and characters it lacks, fall back to
//       the installed CJK font, so Chinese text always has glyphs.
//   group NAME newpage repeat : EXPR
//       a group on EXPR; groups nest in the order they are declared (the
//       first is the outermost).  newpage: each group after the first starts
//       a page.  repeat: its header is printed again at the top of a page
//       that continues the group.
//   total NAME sum|count|avg|min|max reset=report|page|GROUP : EXPR
//       a running total over the detail rows, usable as a name in every
//       expression.  sum/avg/min/max skip null values; count without an
//       expression counts rows, with one it counts non-null values.
//       reset=GROUP starts it afresh after that group's footer (so the
//       footer shows the group's total), reset=page after each page footer,
//       reset=report (the default) never.  A total's name hides a field of
//       the same name.
//   label width=101 height=38 across=2 down=7 hgap=2 vgap=0 order=across
//       label layouts only: the label size, how many labels across and down
//       a page, the gaps between them; order=across fills a row of labels
//       first, order=down a column.  The first label's corner is the page's
//       left/top margin.
//
//   band KIND [GROUP] height=H [newpage]
//     ... elements ...
//   end
//       KIND: title, pageheader, groupheader GROUP, detail, groupfooter GROUP,
//       pagefooter, summary; a label layout has one band, label.  title
//       opens the first page, before its page header (newpage: the title has
//       a page of its own); pageheader and pagefooter are on every page, the
//       page footer at the foot of the page; summary follows the last group
//       footer (newpage: on a page of its own).  Group headers print when
//       their group's value changes (and before the first row), footers
//       after the group's last row, reading that row.  A band that does not
//       fit the rest of the page goes to the next page; one that stretches
//       beyond a whole page is cut at the page's foot.
//
//   Elements (x, y are from the band's top-left corner; every element also
//   takes when="EXPR": it is printed only where EXPR is true, and a field
//   that is not printed does not stretch its band):
//   field x=.. y=.. w=.. h=.. align=left|center|right font=NAME
//         format="999,999.99" stretch : EXPR
//       the value of EXPR (through TRANSFORM with format= when given) in a
//       box w x h.  Text wider than w is cut at the box's edge, unless
//       stretch: then it wraps onto further lines (at blanks where it can,
//       anywhere in Chinese text; line breaks in the text are kept) and the
//       band grows to hold them.  `text` is another name for `field`, for
//       fixed captions: text x=0 y=0 w=40 h=6 : "客戶名稱"
//   line x=.. y=.. x2=.. y2=.. pen=0.2 stretch
//       a line (pen width in mm); stretch: its lower end moves down with the
//       band's growth
//   box x=.. y=.. w=.. h=.. pen=0.2 fill=#RRGGBB stretch
//       a rectangle; pen=0 draws no border; stretch: it grows with the band
//   picture x=.. y=.. w=.. h=.. keep : EXPR
//       the picture file whose path EXPR gives, found as the caller's
//       RenderOptions::picturePath says (the program: backslashes, the
//       installation's folders and its jpg/ folder); a missing file prints
//       nothing and is listed in Document::missingPictures; keep: keep its
//       proportions, centred in the box
//
// A small example:
//   kvreport 1
//   page size=A4 left=15 right=15 top=12 bottom=12
//   font default size=10
//   font head size=16 bold
//   group day : tradedate
//   total daysum sum reset=day : amount
//   total allsum sum : amount
//   band title height=12
//     text x=0 y=0 w=180 h=10 align=center font=head : "期間服務記錄明細表"
//   end
//   band groupheader day height=7
//     field x=0 y=0 w=60 h=6 : "日期: " + DTOC(tradedate)
//   end
//   band detail height=6
//     field x=0 y=0 w=30 h=6 : tradeno
//     field x=32 y=0 w=100 h=6 stretch : ALLTRIM(ctmname)
//     field x=140 y=0 w=40 h=6 align=right format="999,999.99" : amount
//   end
//   band groupfooter day height=8
//     line x=140 y=0 x2=180 y2=0
//     field x=140 y=1 w=40 h=6 align=right format="999,999.99" : daysum
//   end
//   band pagefooter height=8
//     field x=0 y=2 w=180 h=6 align=center : "第 " + STR(_pageno,3) + " 頁 / 共 " + STR(nTotpage,3) + " 頁"
//   end
//   band summary height=8
//     field x=140 y=1 w=40 h=6 align=right format="9,999,999.99" : allsum
//   end
//
// Errors: a layout that does not parse gives "<file> line <n>: <reason>";
// names that neither the rows nor the variables know are reported when a
// report starts, with the line of the expression.
#pragma once

#include <QColor>
#include <QPageSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/status.h"
#include "reportkit/expr.h"

namespace kv::report {

constexpr int kLayoutVersion = 1;

struct FontSpec {
  QString family;  // empty: the installed CJK font
  double size = 10;  // points
  bool bold = false;
  bool italic = false;
  bool operator==(const FontSpec&) const = default;
};

enum class ElementKind { kField, kLine, kBox, kPicture };

struct Element {
  ElementKind kind = ElementKind::kField;
  int line = 0;  // line of the layout file, for messages
  double x = 0, y = 0, w = 0, h = 0;  // a line: from (x, y) ...
  double x2 = 0, y2 = 0;               // ... to (x2, y2)
  Qt::Alignment align = Qt::AlignLeft;
  FontSpec font;
  QString format;  // TRANSFORM picture of a field
  bool stretch = false;
  double pen = 0.2;  // line and box border width, mm
  QColor fill;       // box fill; invalid: none
  bool keepAspect = false;
  Expression expr;  // field value, picture path
  Expression when;  // null: always printed
};

enum class BandKind { kTitle, kPageHeader, kGroupHeader, kDetail, kGroupFooter, kPageFooter, kSummary, kLabel };

struct Band {
  BandKind kind = BandKind::kDetail;
  int group = -1;  // index into Layout::groups for group headers and footers
  int line = 0;
  double height = 0;
  bool newPage = false;
  bool stretches = false;  // some element stretches
  std::vector<Element> elements;
};

struct Group {
  QString name;
  Expression expr;
  bool newPage = false;
  bool repeatHeader = false;
  int line = 0;
};

struct Total {
  enum class Kind { kSum, kCount, kAvg, kMin, kMax };
  enum class Reset { kReport, kPage, kGroup };
  QString name;
  Kind kind = Kind::kSum;
  Reset reset = Reset::kReport;
  int group = -1;  // with Reset::kGroup
  Expression expr;  // may be null for count
  int line = 0;
};

struct LabelSpec {
  double width = 0, height = 0, hgap = 0, vgap = 0;
  int across = 1, down = 1;
  bool acrossFirst = true;
};

struct Layout {
  enum class Kind { kReport, kLabel };
  Kind kind = Kind::kReport;
  QString source;  // file name for messages
  QPageSize pageSize = QPageSize(QPageSize::A4);
  bool landscape = false;
  double pageWidth = 210, pageHeight = 297;  // mm, as the paper lies
  double left = 10, top = 10, right = 10, bottom = 10;
  QString dateFormat = QStringLiteral("yyyy/MM/dd");
  std::vector<Group> groups;
  std::vector<Total> totals;
  std::optional<Band> title, pageHeader, detail, pageFooter, summary;
  std::vector<std::optional<Band>> groupHeaders, groupFooters;  // by group
  LabelSpec label;  // label layouts; their band is `detail`
};

// True when a QDate format shows the year, and only with four digits
// ("yyyy"); layouts and the run's date format must.
bool fourDigitYearFormat(const QString& format);

// Parses layout text.  `source` names it in messages ("rpdayqzcrm.rpt").
kv::Result<Layout> parseLayout(const QString& text, const QString& source);
// Reads and parses a layout file (UTF-8).
kv::Result<Layout> loadLayout(const QString& path);
// The layout file for a bare name on the search path, or empty when none.
QString findLayout(const QString& name, const QStringList& folders);
// findLayout() then loadLayout(); a name found nowhere is kNotFound with a
// message that names it.
kv::Result<Layout> loadLayoutByName(const QString& name, const QStringList& folders);

// One statement line of the format, split as the parser splits it: the
// bare words (the keyword first, then names and flags), the key=value
// attributes in their order (keys lower-cased), and the expression after
// the first ':' outside quotes.  The layout designer edits statements this
// way and joins them back into a line.
struct LayoutStatement {
  QStringList words;
  std::vector<std::pair<QString, QString>> attrs;
  bool hasExpr = false;
  QString expr;
};
// A statement line (without its comment marker; blanks around are ignored).
kv::Result<LayoutStatement> splitLayoutStatement(const QString& line);
// The line of a statement: words, attributes, then " : expr"; a word or a
// value is written in quotes where it holds blanks, quotes, '=', ':' or a
// backslash, or is empty.
QString joinLayoutStatement(const LayoutStatement& st);

}  // namespace kv::report
