// The page model: what a report run produces and what every output shares.
//
// A Document is a list of pages, each a list of positioned items: text
// (one line each, already cut or wrapped to its box), lines, boxes and
// pictures.  Coordinates are millimetres from the paper's top-left corner,
// as the paper lies (a landscape page is wider than high).  The preview,
// printing, PDF and every later file conversion draw or translate these
// items; none of them runs the layout again.
#pragma once

#include <QColor>
#include <QPageSize>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <variant>
#include <vector>

#include "reportkit/layout.h"

namespace kv::report {

struct TextItem {
  QRectF rect;  // mm; the text is vertically centred in it
  QString text;
  FontSpec font;
  Qt::Alignment align = Qt::AlignLeft;  // horizontal
};

struct LineItem {
  QPointF from, to;  // mm
  double pen = 0.2;  // mm
};

struct BoxItem {
  QRectF rect;  // mm
  double pen = 0.2;  // 0: no border
  QColor fill;  // invalid: not filled
};

struct PictureItem {
  QRectF rect;  // mm
  QString path;
  bool keepAspect = false;
};

using PageItem = std::variant<TextItem, LineItem, BoxItem, PictureItem>;

struct Page {
  int number = 0;  // 1-based page number in the run
  std::vector<PageItem> items;
};

// Pages a..b of a run.  first 0 means from page 1, last 0 means to the last
// page; a range past the end holds the pages that exist.
struct PageRange {
  int first = 0;
  int last = 0;
  bool contains(int page) const { return (first <= 0 || page >= first) && (last <= 0 || page <= last); }
};

struct Document {
  QPageSize pageSize = QPageSize(QPageSize::A4);
  bool landscape = false;
  double pageWidth = 210, pageHeight = 297;  // mm, as the paper lies
  int pageCount = 0;   // pages the run produced, kept or not
  std::vector<Page> pages;  // the pages kept (see RenderOptions), in order
  // What the report calls itself: the first fixed text of its title or page
  // header band (its heading), for window titles; empty when it has none.
  QString title;
  // The picture texts of the run that name no file, each once, in the order
  // met (RenderOptions::picturePath).
  QStringList missingPictures;

  // The kept page with that number, or nullptr.
  const Page* page(int number) const;
  // The kept pages inside `range`.
  std::vector<const Page*> pagesIn(PageRange range) const;
  // Every text of a page, in item order, one per line (for searching and
  // for tests).
  QStringList texts(const Page& page) const;
};

// The pages of a run as an output asks for them, one at a time: a preview
// showing the page it stands on, a printer writing page after page.  A
// rendered Document is one (DocumentPages); a report laid out page by page
// as they are asked for is another (PagedReport, report.h), which holds only
// the pages asked for lately.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // The run's paper, title and page count (pageCount); its `pages` may be
  // empty.
  virtual const Document& frame() const = 0;
  // The first and last page number there is to show; 0 when there is none.
  // Every page between them is there.
  virtual int firstPage() const = 0;
  virtual int lastPage() const = 0;
  // The page with that number, or null when it is outside firstPage() ..
  // lastPage() or could not be laid out (error() then says why).
  virtual std::shared_ptr<const Page> page(int number) = 0;
  // Why the last page asked for could not be laid out; empty when it was.
  virtual QString error() const { return QString(); }
};

// A rendered Document's kept pages.  The document must outlive it.
class DocumentPages : public PageSource {
 public:
  explicit DocumentPages(const Document& doc) : doc_(doc) {}
  const Document& frame() const override { return doc_; }
  int firstPage() const override { return doc_.pages.empty() ? 0 : doc_.pages.front().number; }
  int lastPage() const override { return doc_.pages.empty() ? 0 : doc_.pages.back().number; }
  std::shared_ptr<const Page> page(int number) override;

 private:
  const Document& doc_;
};

}  // namespace kv::report
