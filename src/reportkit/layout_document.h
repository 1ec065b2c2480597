// A layout as the report designer edits it.
//
// The document keeps the layout file's lines as written (comments, blank
// lines and the order of statements stay) and knows where its bands, their
// elements and its named fonts stand.  Each edit rewrites only the line of
// the statement it changes (joinLayoutStatement), inserts an element before
// its band's "end", or removes an element's line.  layout() parses the text
// as the report engine does; the designer saves only text that parses.
//
// sampleRows() makes rows for a preview of a layout without its report:
// one field for every name the layout's expressions read that is not a
// total or a page variable, typed by trial (text, number, date, logical:
// the first with which the expressions that read it evaluate), with
// recognisable values ("ctmname 1", 1234.5, dates of 2026).
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/status.h"
#include "reportkit/layout.h"
#include "reportkit/row_source.h"

namespace kv::report {

class LayoutDocument {
 public:
  struct ElementRef {
    int band = -1;
    int element = -1;
    bool valid() const { return band >= 0 && element >= 0; }
    bool operator==(const ElementRef&) const = default;
  };
  struct BandInfo {
    QString title;  // "detail", "groupheader day"
    int line = 0;   // index of the "band" line
    int endLine = 0;
    std::vector<int> elementLines;
  };

  // A new report layout: an A4 page and a detail band.
  LayoutDocument();
  // The text of a layout file; it must parse.
  static kv::Result<LayoutDocument> fromText(const QString& text, const QString& source);

  QString text() const;
  const QString& source() const { return source_; }
  // The text parsed as the report engine parses it.
  kv::Result<Layout> layout() const;
  bool modified() const { return modified_; }
  void setModified(bool m) { modified_ = m; }

  const std::vector<BandInfo>& bands() const { return bands_; }
  int elementCount(int band) const;
  // "field", "text", "line", "box" or "picture".
  QString kind(ElementRef e) const;

  // Attributes of an element or of a band's line (band: element -1).
  QString attr(ElementRef e, const QString& key) const;
  double number(ElementRef e, const QString& key, double fallback = 0) const;
  // An empty value removes the attribute.
  void setAttr(ElementRef e, const QString& key, const QString& value);
  void setNumber(ElementRef e, const QString& key, double value);
  bool flag(ElementRef e, const QString& flag) const;
  void setFlag(ElementRef e, const QString& flag, bool on);
  QString expression(ElementRef e) const;
  void setExpression(ElementRef e, const QString& expr);
  // The text of a caption (an expression that is one quoted literal); empty
  // when the expression is not one.
  bool isCaption(ElementRef e) const;
  QString caption(ElementRef e) const;
  void setCaption(ElementRef e, const QString& text);
  // Moves an element by (dx, dy) mm (a line: both ends), kept at 0 or more.
  void moveBy(ElementRef e, double dx, double dy);

  double bandHeight(int band) const;
  void setBandHeight(int band, double mm);

  // Adds an element of `kind` at the end of the band, with a position, a
  // size and for fields and pictures an expression; answers it.
  ElementRef addElement(int band, const QString& kind);
  void removeElement(ElementRef e);

  // Named fonts ("default" always exists).
  QStringList fontNames() const;
  FontSpec font(const QString& name) const;
  // Changes the font statement of `name`, or adds one after the last font
  // statement (before the first band when there is none).
  void setFont(const QString& name, const FontSpec& f);

 private:
  void reindex();
  LayoutStatement statement(int line) const;
  void setStatement(int line, const LayoutStatement& st);
  int lineOf(ElementRef e) const;
  int fontLine(const QString& name) const;

  QStringList lines_;
  QString source_;
  std::vector<BandInfo> bands_;
  bool modified_ = false;
};

// A literal of the expression language holding `text` ("...", or '...', or
// pieces joined with + when the text holds both quote marks).
QString textLiteral(const QString& text);

// Sample rows for a preview of `layout` (see above).
MemoryRowSource sampleRows(const Layout& layout, int count = 5);

}  // namespace kv::report
