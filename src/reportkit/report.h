// Running a layout over rows: the report engine.
//
// renderReport() lays a report or label layout out over a RowSource into a
// Document (page model).  countPages() is the dry run: the same run with
// nothing kept, so the count it gives is exactly the number of pages the
// real run prints.  A caller that prints the page total (nTotpage) counts
// first, sets the variable, and renders again.
//
// Both need a QGuiApplication (text is measured with the report fonts).
// They read the rows from the first to the last; the source must not change
// while they run.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "engine/status.h"
#include "reportkit/layout.h"
#include "reportkit/page_model.h"
#include "reportkit/row_source.h"

namespace kv::report {

// The variables a layout reads besides the row's fields: nTotpage, the
// criteria of the report form, the sender block of labels ...  Names ignore
// letter case.
class Variables {
 public:
  void set(const QString& name, const QVariant& value) { values_.insert(name.toLower(), value); }
  bool contains(const QString& name) const { return values_.contains(name.toLower()); }
  QVariant value(const QString& name) const { return values_.value(name.toLower()); }
  const QHash<QString, QVariant>& all() const { return values_; }

 private:
  QHash<QString, QVariant> values_;  // lower-case names
};

struct RenderOptions {
  // Pages outside the range are laid out (they count) but not kept.
  PageRange range;
  // false: keep no page at all (the dry run).
  bool keepPages = true;
  // The date format of DTOC() and of printed dates, when the program's date
  // order asks for another than the layout's; empty: the layout's.
  QString dateFormat;
  // The file a picture element's text names, as the caller stores paths
  // (its folders and separators); empty when there is none.  Unset: the
  // text itself.  A picture without a file goes into
  // Document::missingPictures and its box stays empty.
  std::function<QString(const QString& stored)> picturePath;
};

// The first fixed text (an expression of no names) of the title band, else
// of the page header; empty when neither has one.
QString layoutHeading(const Layout& layout);

// True when a band of the layout holds a picture element (its files are
// known missing only once every page is laid out).
bool layoutHasPictures(const Layout& layout);

kv::Result<Document> renderReport(const Layout& layout, const RowSource& rows, const Variables& vars,
                                  const RenderOptions& options = {});

// The dry run: the number of pages renderReport() produces for these rows
// and variables.
kv::Result<int> countPages(const Layout& layout, const RowSource& rows, const Variables& vars);

// The dry run with `totalName` set to 0, then the real run with it set to
// the count: a report that prints its page total, in one call.
kv::Result<Document> renderWithPageTotal(const Layout& layout, const RowSource& rows, Variables vars,
                                         const RenderOptions& options = {},
                                         const QString& totalName = QStringLiteral("nTotpage"));

// A report laid out page by page as its pages are asked for.  open() makes
// the dry run once (the page count, and for each page where the run stood
// as it began it); page(n) then lays out page n alone from there, exactly
// as renderReport() lays it out, and keeps the last `cachedPages` pages
// asked for.  The rows and what the layout reads must stay as they are for
// as long as it is used.  Page numbers outside options.range are not given.
// A field that cannot be evaluated is met when its page is asked for (the
// dry run evaluates only what places the rows: group keys, totals and
// stretching fields): page() then answers null and error() says why.
class PagedReport : public PageSource {
 public:
  static kv::Result<std::unique_ptr<PagedReport>> open(const Layout& layout, const RowSource& rows,
                                                       const Variables& vars, const RenderOptions& options = {},
                                                       int cachedPages = 4);
  ~PagedReport() override;

  const Document& frame() const override;
  int firstPage() const override;
  int lastPage() const override;
  std::shared_ptr<const Page> page(int number) override;
  QString error() const override;

 private:
  PagedReport();
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv::report
