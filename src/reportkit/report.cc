/*
 * Lays out rows into pages of positioned text, lines, boxes and pictures. A pass walks the rows
 * once, placing bands down the page and breaking when one does not fit; expressions read the
 * current row, page number and totals from the Run itself, so the order of these steps decides
 * what is printed. A whole document takes a single kept pass. Paged access first makes a dry pass
 * that notes a checkpoint for each page, then resumes from one checkpoint to lay out the page
 * asked for, and caches it.
 */
#include "reportkit/report.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <new>

#include "reportkit/fonts.h"

namespace kv::report {

namespace {

// Slack for comparing positions: heights add up in floating point, and a band that exactly fills
// the body must not break on a rounding error.
constexpr double kEps = 0.001;  // mm

enum SlotKind { kFieldSlot = 0, kVarSlot = 1, kTotalSlot = 2, kSpecialSlot = 3 };
// A slot keeps its kind above bit 24 and its index below: total 3 is (2 << 24) | 3 = 33554435,
// which fetch() splits again. Indexes must stay below 16777216. Real slots are never negative,
// which leaves -1 free for "unknown".
constexpr int kShift = 24;
constexpr int kMask = (1 << kShift) - 1;
int makeSlot(int kind, int index) { return (kind << kShift) | index; }

// Thrown by fail() from any depth of the layout code; run() turns it into an error result.
struct RunError {
  QString message;
};

// Thrown when the page the run was asked for is complete.
struct StopRun {};

// Decides whether a group goes on. Null equals only null, text ignores trailing spaces ("AB  " and
// "AB" are one group), and numbers compare by exact value whatever their types.
bool sameKey(const QVariant& a, const QVariant& b) {
  const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
  if (an || bn) return an == bn;
  if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString) {
    QString x = a.toString(), y = b.toString();
    while (x.endsWith(' ')) x.chop(1);
    while (y.endsWith(' ')) y.chop(1);
    return x == y;
  }
  if (isNumber(a) && isNumber(b)) return exactNumber(a) == exactNumber(b);
  return a == b;
}

// Sums are exact decimals: a total is the sum of the values it printed.
struct TotalState {
  kv::Decimal sum;
  // Non-null values seen, or rows when the total has no expression; also the divisor of an
  // average.
  qint64 count = 0;
  // Invalid until the first non-null value arrives.
  QVariant min, max;
};

// A band's field texts and height, worked out before it is placed.
struct Prepared {
  std::vector<QStringList> lines;  // per element: the text lines of a field
  std::vector<char> shown;         // per element: its when= holds
  double height = 0;
  bool evaluated = false;  // every text needed for placing is there ...
  bool placed = false;     // ... for a page that is kept (or not)
};

}  // namespace

// Where a run stood when it began the row during which a page started:
// a run resumed from it lays out the same pages from there on.  Row -1 is
// the run's very start; the row count is the end (group footers, summary).
struct Checkpoint {
  int row = -1;
  int pageNo = 0;
  // The position on the page open when the row began, which is an earlier page than the one this
  // checkpoint serves.
  double y = 0, bodyBottom = 0;
  bool pageFresh = true;
  int openGroups = 0;
  // Totals before this row was added; the resumed run adds the row again.
  std::vector<TotalState> totals;
  std::vector<QVariant> prev;  // the group keys of the row before
};

namespace {

// One layout pass, and the scope its own expressions read: row_, pageNo_ and totals_ must be right
// before anything is evaluated. The layout is copied, but the rows are held by reference and must
// outlive the run.
class Run : public ExprScope {
 public:
  Run(const Layout& layout, const RowSource& rows, const Variables& vars, const RenderOptions& options)
      : L_(layout), rows_(rows), options_(options) {
    if (!options.dateFormat.isEmpty()) L_.dateFormat = options.dateFormat;
    // Names and values share an index, which is what a variable's slot stores.
    for (auto it = vars.all().begin(); it != vars.all().end(); ++it) {
      varNames_ << it.key();
      varValues_.push_back(it.value());
    }
    totals_.resize(L_.totals.size());
  }

  // The order sets precedence: built-in names, totals, fields, then variables, so a total hides a
  // field of the same name. Totals ignore case; a variable must match the given name exactly.
  int resolve(const QString& lower) const override {
    if (lower == QLatin1String("_pageno")) return makeSlot(kSpecialSlot, 0);
    if (lower == QLatin1String("_recno")) return makeSlot(kSpecialSlot, 1);
    for (size_t i = 0; i < L_.totals.size(); ++i)
      if (L_.totals[i].name.compare(lower, Qt::CaseInsensitive) == 0) return makeSlot(kTotalSlot, int(i));
    const int f = rows_.fieldIndex(lower);
    if (f >= 0) return makeSlot(kFieldSlot, f);
    const qsizetype v = varNames_.indexOf(lower);
    if (v >= 0) return makeSlot(kVarSlot, int(v));
    return -1;
  }

  // Before the first row row_ is -1, so a field reads as an invalid value and the record number as
  // 0.
  QVariant fetch(int slot) const override {
    const int index = slot & kMask;
    switch (slot >> kShift) {
      case kFieldSlot: return row_ >= 0 ? rows_.value(row_, index) : QVariant();
      case kVarSlot: return varValues_[size_t(index)];
      case kTotalSlot: return totalValue(size_t(index));
      default: return numberVariant(kv::Decimal::fromInt(index == 0 ? pageNo_ : row_ + 1));
    }
  }

  QString dateFormat() const override { return L_.dateFormat; }

  kv::Result<Document> run() {
    try {
      // Binding stores slots in L_'s expressions, so later passes of the same Run reuse them.
      if (!bound_) bindAll();
      bound_ = true;
      doc_.pageSize = L_.pageSize;
      doc_.landscape = L_.landscape;
      doc_.pageWidth = L_.pageWidth;
      doc_.pageHeight = L_.pageHeight;
      doc_.title = layoutHeading(L_);
      if (L_.kind == Layout::Kind::kLabel) runLabels();
      else runReport();
      doc_.pageCount = pageNo_;
    } catch (const RunError& e) {
      return kv::Result<Document>(kv::Code::kInvalid, e.message.toStdString());
    } catch (const StopRun&) {
    }
    // Also reached after StopRun, then without a page count. doc_ is left moved from, so another
    // pass has to begin with a new Document.
    return std::move(doc_);
  }

  // The dry run noting, for each page, where to resume to lay it out.
  kv::Result<Document> record(std::vector<Checkpoint>& checkpoints) {
    // No page is kept, but each page start still adds an entry, so that entry i belongs to page i
    // + 1.
    options_.keepPages = false;
    record_ = &checkpoints;
    kv::Result<Document> out = run();
    record_ = nullptr;
    return out;
  }

  // Lays out page `number` alone, resumed from `from` (that page's
  // checkpoint); the run stops as the next page would start.
  kv::Result<Document> layOutPage(int number, const Checkpoint& from) {
    doc_ = Document{};
    totals_.assign(L_.totals.size(), TotalState{});
    row_ = -1;
    pageNo_ = 0;
    keptIndex_ = -1;
    openGroups_ = 0;
    y_ = bodyBottom_ = 0;
    pageFresh_ = true;
    options_.keepPages = true;
    options_.range = {number, number};
    stopAfter_ = number;
    // A checkpoint at row -1 means starting over with the title, so nothing is resumed and the
    // values reset above are the starting state.
    resume_ = from.row >= 0 ? &from : nullptr;
    kv::Result<Document> out = run();
    resume_ = nullptr;
    stopAfter_ = 0;
    return out;
  }

 private:
  [[noreturn]] void fail(int line, const QString& what) const {
    throw RunError{QStringLiteral("%1 第 %2 行:%3").arg(L_.source).arg(line).arg(what)};
  }

  void bindOne(Expression& e, int line) {
    if (e.isNull()) return;
    const QStringList unknown = e.bind(*this);
    if (!unknown.isEmpty())
      fail(line, QStringLiteral("不明的名稱 '%1'(不是資料的欄位、變數或統計)").arg(unknown.join("', '")));
  }

  void bindBand(std::optional<Band>& b) {
    if (!b) return;
    for (Element& e : b->elements) {
      bindOne(e.expr, e.line);
      bindOne(e.when, e.line);
    }
  }

  void bindAll() {
    for (Group& g : L_.groups) bindOne(g.expr, g.line);
    for (Total& t : L_.totals) bindOne(t.expr, t.line);
    bindBand(L_.title);
    bindBand(L_.pageHeader);
    bindBand(L_.detail);
    bindBand(L_.pageFooter);
    bindBand(L_.summary);
    for (auto& b : L_.groupHeaders) bindBand(b);
    for (auto& b : L_.groupFooters) bindBand(b);
  }

  // Turns evaluation errors, running out of memory included, into a RunError naming the layout
  // line. fail() does not return, so no value is needed after the handlers.
  QVariant evalAt(const Expression& e, int line) const {
    try {
      return e.eval(*this);
    } catch (const ExprError& err) {
      fail(line, QString::fromUtf8(err.what()));
    } catch (const std::bad_alloc&) {
      fail(line, QStringLiteral("運算式的結果太大,記憶體不足"));
    }
  }

  // ---- totals

  QVariant totalValue(size_t i) const {
    const TotalState& s = totals_[i];
    switch (L_.totals[i].kind) {
      case Total::Kind::kSum: return numberVariant(s.sum);
      case Total::Kind::kCount: return numberVariant(kv::Decimal::fromInt(s.count));
      case Total::Kind::kAvg:
        // The count test rules out a zero divisor; an average of no values is an invalid QVariant.
        return s.count > 0 ? numberVariant(*s.sum.div(kv::Decimal::fromInt(s.count), kv::Decimal::kMaxScale)) : QVariant();
      case Total::Kind::kMin: return s.min;
      case Total::Kind::kMax: return s.max;
    }
    return QVariant();
  }

  // Adds the current row to the totals. Nulls are skipped and not counted, so 4, null, 6 averages
  // 10 / 2 = 5.
  void accumulate() {
    for (size_t i = 0; i < L_.totals.size(); ++i) {
      const Total& t = L_.totals[i];
      TotalState& s = totals_[i];
      if (t.expr.isNull()) {  // count of rows
        ++s.count;
        continue;
      }
      const QVariant v = evalAt(t.expr, t.line);
      if (!v.isValid() || v.isNull()) continue;
      ++s.count;
      switch (t.kind) {
        case Total::Kind::kSum:
        case Total::Kind::kAvg:
          if (!isNumber(v) || !exactNumber(v)) fail(t.line, QStringLiteral("統計 %1 需要數字").arg(t.name));
          s.sum += *exactNumber(v);
          break;
        case Total::Kind::kMin:
        case Total::Kind::kMax: {
          QVariant& slot = t.kind == Total::Kind::kMin ? s.min : s.max;
          if (!slot.isValid()) { slot = v; break; }
          const bool less = isNumber(v) && isNumber(slot) ? exactNumber(v) < exactNumber(slot)
                                                          : QVariant::compare(v, slot) == QPartialOrdering::Less;
          // A smaller value replaces a minimum, one that is not smaller replaces a maximum: with a
          // maximum of 5, 7 gives less = false and is stored, 3 is not. Equal values are "not
          // smaller" too, and sameKey() keeps the stored one.
          if (less == (t.kind == Total::Kind::kMin) && !sameKey(v, slot)) slot = v;
          break;
        }
        case Total::Kind::kCount:
          break;
      }
    }
  }

  // `group` counts only for a group reset; a page reset passes -1.
  void resetTotals(Total::Reset reset, int group) {
    for (size_t i = 0; i < L_.totals.size(); ++i) {
      const Total& t = L_.totals[i];
      if (t.reset == reset && (reset != Total::Reset::kGroup || t.group == group)) totals_[i] = TotalState{};
    }
  }

  // ---- bands

  Page* page() { return keptIndex_ >= 0 ? &doc_.pages[size_t(keptIndex_)] : nullptr; }

  QString fieldText(const Element& e) const {
    const QVariant v = evalAt(e.expr, e.line);
    return e.format.isEmpty() ? displayText(v, L_.dateFormat) : transform(v, e.format, L_.dateFormat);
  }

  // Works out the band's height; with `full`, also every field's text
  // (needed to place it).  Fields are evaluated only when their text is
  // needed: to place them on a kept page, or to measure a stretching field.
  Prepared prepare(const Band& b, bool full) {
    Prepared p;
    p.height = b.height;
    // A band of fixed height can be measured without evaluating anything.
    if (!b.stretches && !full) return p;
    const bool place = full && page() != nullptr;
    p.lines.resize(b.elements.size());
    p.shown.assign(b.elements.size(), 1);
    for (size_t i = 0; i < b.elements.size(); ++i) {
      const Element& e = b.elements[i];
      const bool measure = e.kind == ElementKind::kField && e.stretch;
      // On a dropped page only stretching fields matter, as they alone can change the height and
      // so the page breaks.
      if (!measure && !place) continue;
      // An element whose condition fails neither prints nor makes the band grow.
      if (!e.when.isNull() && !isTrue(evalAt(e.when, e.line))) {
        p.shown[i] = 0;
        continue;
      }
      if (e.kind != ElementKind::kField) continue;
      const QString text = fieldText(e);
      if (e.stretch) {
        p.lines[i] = measurer_.wrap(e.font, text, e.w);
        const double lh = measurer_.lineHeight(e.font);
        // A field at y 2, 5 high, wrapped to 3 lines of 4 mm needs 2 + max(5, 12) = 14 mm and
        // raises a 10 mm band to 14. A single line never raises it.
        const double need = e.y + std::max(e.h, lh * double(p.lines[i].size()));
        if (p.lines[i].size() > 1) p.height = std::max(p.height, need);
      } else {
        // A field that does not stretch shows only its first line, fitted to its width; the
        // carriage return of a CR LF pair is dropped.
        const qsizetype nl = text.indexOf('\n');
        const QString first = nl < 0 ? text : text.left(nl);
        p.lines[i] = QStringList{measurer_.fit(e.font, first.endsWith('\r') ? first.chopped(1) : first, e.w)};
      }
    }
    p.evaluated = full;
    p.placed = place;
    return p;
  }

  // Places a prepared band with its top-left corner at (x0, y0).
  // `clipBottom` (labels) drops text lines below it.
  void placeBand(const Band& b, const Prepared& p, double x0, double y0, double clipBottom = 1e9) {
    // On a dropped page nothing is drawn. On a kept one `p` must come from a full prepare() made
    // while that page was open, otherwise its per-element lists are not filled for placing.
    Page* pg = page();
    if (!pg) return;
    // How far stretching lines and boxes extend: a 10 mm band prepared at 14 gives 4, or 2 if only
    // 12 mm remain above the clip.
    const double growth = std::max(0.0, std::min(p.height, clipBottom - y0) - b.height);
    for (size_t i = 0; i < b.elements.size(); ++i) {
      const Element& e = b.elements[i];
      if (!p.shown[i]) continue;
      switch (e.kind) {
        case ElementKind::kField: {
          const QStringList& lines = p.lines[i];
          if (lines.size() <= 1) {
            if (!lines.isEmpty() && !lines.front().isEmpty())
              pg->items.push_back(TextItem{QRectF(x0 + e.x, y0 + e.y, e.w, e.h), lines.front(), e.font, e.align});
            break;
          }
          const double lh = measurer_.lineHeight(e.font);
          for (qsizetype k = 0; k < lines.size(); ++k) {
            const QRectF r(x0 + e.x, y0 + e.y + lh * double(k), e.w, lh);
            // Lines are dropped whole: the first one whose foot passes the clip ends the field.
            if (r.bottom() > clipBottom + kEps) break;
            if (!lines[k].isEmpty()) pg->items.push_back(TextItem{r, lines[k], e.font, e.align});
          }
          break;
        }
        case ElementKind::kLine: {
          double ya = e.y, yb = e.y2;
          // Moves whichever end is lower, so that the upper end keeps its place.
          if (e.stretch) (yb >= ya ? yb : ya) += growth;
          pg->items.push_back(LineItem{QPointF(x0 + e.x, y0 + ya), QPointF(x0 + e.x2, y0 + yb), e.pen});
          break;
        }
        case ElementKind::kBox:
          pg->items.push_back(BoxItem{QRectF(x0 + e.x, y0 + e.y, e.w, e.h + (e.stretch ? growth : 0)), e.pen, e.fill});
          break;
        case ElementKind::kPicture: {
          const QString stored = displayText(evalAt(e.expr, e.line), L_.dateFormat).trimmed();
          if (stored.isEmpty()) break;
          const QString path = options_.picturePath ? options_.picturePath(stored) : stored;
          // A picture that cannot be found does not stop the run: its stored name is noted once
          // and the rest of the band is placed.
          if (path.isEmpty() || !QFileInfo(path).isFile()) {
            if (!doc_.missingPictures.contains(stored)) doc_.missingPictures << stored;
            break;
          }
          pg->items.push_back(PictureItem{QRectF(x0 + e.x, y0 + e.y, e.w, e.h), path, e.keepAspect});
          break;
        }
      }
    }
  }

  // Places a band in the body at the current position.
  void body(const Band& b, bool accumulateRow = false) {
    // A detail row joins the totals only once it is known on which page it
    // prints, so that page totals hold the rows of their own page.
    Prepared p = prepare(b, !accumulateRow || L_.totals.empty());
    // Without room the band moves to a new page, unless this one is fresh: a break there would
    // gain no room and leave an empty body behind.
    if (y_ + p.height > bodyBottom_ + kEps && !pageFresh_) breakPage(true);
    if (accumulateRow) accumulate();
    // The first preparation is not enough if it only measured the band, before the totals took in
    // this row, or if the break led from a dropped page to a kept one or back.
    if (!p.evaluated || p.placed != (page() != nullptr)) p = prepare(b, true);
    // Only a band higher than a whole body gets here without room: it is
    // cut at the body's foot rather than drawn over the page footer.
    placeBand(b, p, L_.left, y_, std::max(bodyBottom_, y_ + b.height));
    // The position advances on dropped pages too, so page numbers do not depend on which pages are
    // kept.
    y_ += p.height;
    pageFresh_ = false;
  }

  // ---- pages

  void startPage(bool header, bool repeatGroups) {
    // breakPage() has already placed the footer of the page before, so the page asked for is
    // complete here.
    if (stopAfter_ > 0 && pageNo_ >= stopAfter_) throw StopRun{};
    ++pageNo_;
    // Notes the state at the start of the row, not at the break, since a pass can resume only at a
    // row. If row 40 starts page 3, the entry has pageNo 2 and the resumed run breaks into page 3
    // again. Pages begun during the same row share one state.
    if (record_) record_->push_back(iterStart_);
    keptIndex_ = -1;
    if (options_.keepPages && options_.range.contains(pageNo_)) {
      doc_.pages.push_back(Page{pageNo_, {}});
      keptIndex_ = int(doc_.pages.size()) - 1;
    }
    y_ = L_.top;
    // The footer's height is reserved from the start: a 297 mm page with a 10 mm bottom margin and
    // a 15 mm footer has a body ending at 272.
    bodyBottom_ = L_.pageHeight - L_.bottom - (L_.pageFooter ? L_.pageFooter->height : 0);
    if (header) pageHeader();
    if (repeatGroups) {
      for (int g = 0; g < openGroups_; ++g) {
        const auto& h = L_.groupHeaders[size_t(g)];
        if (L_.groups[size_t(g)].repeatHeader && h) fixedBand(*h);
      }
    }
    // Headers do not count as content, so this comes after them: the next band is placed here even
    // if it does not fit.
    pageFresh_ = true;
  }

  void pageHeader() {
    if (L_.pageHeader) fixedBand(*L_.pageHeader);
  }

  // A band placed without a page-break test (page header, repeated group headers).
  void fixedBand(const Band& b) {
    const Prepared p = prepare(b, true);
    placeBand(b, p, L_.left, y_);
    y_ += p.height;
  }

  // The footer goes in before the page totals are cleared, as it may print them.
  void finishPage() {
    if (L_.pageFooter) {
      const Prepared p = prepare(*L_.pageFooter, true);
      placeBand(*L_.pageFooter, p, L_.left, L_.pageHeight - L_.bottom - L_.pageFooter->height);
    }
    resetTotals(Total::Reset::kPage, -1);
  }

  void breakPage(bool repeatGroups) {
    finishPage();
    startPage(true, repeatGroups);
  }

  void groupHeader(int g, bool firstRow) {
    // While its own header is being placed the group is not yet open, so a break caused by that
    // header does not print it twice.
    openGroups_ = g;
    // No forced break for the first row, which may thus stay under the title, nor on a fresh page,
    // which would be left without a body.
    if (L_.groups[size_t(g)].newPage && !firstRow && !pageFresh_) breakPage(true);
    if (const auto& h = L_.groupHeaders[size_t(g)]) body(*h);
    openGroups_ = g + 1;
  }

  // The group still counts as open here, so a break before the footer can repeat its header. Its
  // totals are cleared only once the footer has used them.
  void groupFooter(int g) {
    if (const auto& f = L_.groupFooters[size_t(g)]) body(*f);
    openGroups_ = g;
    resetTotals(Total::Reset::kGroup, g);
  }

  Checkpoint here(int row, const std::vector<QVariant>& prev) const {
    return Checkpoint{row, pageNo_, y_, bodyBottom_, pageFresh_, openGroups_, totals_, prev};
  }

  void runReport() {
    const int n = rows_.rowCount();
    const int G = int(L_.groups.size());
    std::vector<QVariant> keys(static_cast<size_t>(G)), prev(static_cast<size_t>(G));
    int first = 0;
    if (resume_) {
      const Checkpoint& c = *resume_;
      // Continues on the page open at that row. Nothing is drawn on it, as only the requested page
      // is in range; the break into that page then happens as it did in the dry pass.
      first = c.row;
      pageNo_ = c.pageNo;
      y_ = c.y;
      bodyBottom_ = c.bodyBottom;
      pageFresh_ = c.pageFresh;
      openGroups_ = c.openGroups;
      totals_ = c.totals;
      prev = c.prev;
    } else {
      // The first page opens with the title, then the page header.  A page
      // that holds the title is not fresh: a first row that does not fit
      // under a high title goes to the next page.
      startPage(false, false);
      if (L_.title) {
        body(*L_.title);
        // With newPage the title has page 1 to itself and the page header first appears on page 2;
        // otherwise the header follows below the title.
        if (L_.title->newPage) {
          breakPage(false);
        } else {
          pageHeader();
        }
      } else {
        pageHeader();
        pageFresh_ = true;
      }
    }

    for (int r = first; r < n; ++r) {
      row_ = r;
      // Taken before the row's footers and headers are laid out, since any of them may start a
      // page.
      if (record_) iterStart_ = here(r, prev);
      for (int g = 0; g < G; ++g) keys[size_t(g)] = evalAt(L_.groups[size_t(g)].expr, L_.groups[size_t(g)].line);
      // The outermost group whose key changed, G if none did. With two groups and only the inner
      // key changed, level is 1: footer 1 and header 1 print and group 0 stays open. Row 0 opens
      // all groups and closes none.
      int level = G;
      if (r == 0) {
        level = 0;
      } else {
        for (int g = 0; g < G; ++g) {
          if (!sameKey(keys[size_t(g)], prev[size_t(g)])) { level = g; break; }
        }
        if (level < G) {
          // Footers print fields of the last row of the group they close, so row_ steps back while
          // they are placed, innermost first.
          row_ = r - 1;
          for (int g = G - 1; g >= level; --g) groupFooter(g);
          row_ = r;
        }
      }
      for (int g = level; g < G; ++g) groupHeader(g, r == 0);
      body(*L_.detail, true);
      std::swap(keys, prev);
    }
    // Pages begun by the closing footers or the summary resume at row n, where the row loop has
    // nothing left to do.
    if (record_) iterStart_ = here(n, prev);
    // Without rows no group was opened, but the summary and the page footer are still placed.
    if (n > 0) {
      row_ = n - 1;
      for (int g = G - 1; g >= 0; --g) groupFooter(g);
    }
    if (L_.summary) {
      if (L_.summary->newPage && !pageFresh_) breakPage(false);
      body(*L_.summary);
    }
    finishPage();
  }

  // Fills a fixed grid, so page and cell follow from the row number alone: with 3 across and 8
  // down, row 50 is cell 2 of page 50 / 24 + 1 = 3. across and down must be at least 1, since
  // their product is a divisor.
  void runLabels() {
    const LabelSpec& s = L_.label;
    const int perPage = s.across * s.down;
    const int n = rows_.rowCount();
    // A label page depends on nothing before it: its first row is enough.
    const int first = resume_ ? resume_->row : 0;
    pageNo_ = first / perPage;
    for (int r = first; r < n; ++r) {
      row_ = r;
      const int cell = r % perPage;
      if (cell == 0) {
        if (stopAfter_ > 0 && pageNo_ >= stopAfter_) break;
        if (record_) {
          Checkpoint c;
          c.row = r;
          c.pageNo = pageNo_;
          record_->push_back(std::move(c));
        }
        ++pageNo_;
        keptIndex_ = -1;
        if (options_.keepPages && options_.range.contains(pageNo_)) {
          doc_.pages.push_back(Page{pageNo_, {}});
          keptIndex_ = int(doc_.pages.size()) - 1;
        }
      }
      // A label's content never moves the next one, so cells of dropped pages need no evaluation.
      if (!page()) continue;
      const int col = s.acrossFirst ? cell % s.across : cell / s.down;
      const int line = s.acrossFirst ? cell / s.across : cell % s.down;
      const double x0 = L_.left + col * (s.width + s.hgap);
      const double y0 = L_.top + line * (s.height + s.vgap);
      const Prepared p = prepare(*L_.detail, true);
      Prepared clipped = p;
      clipped.height = L_.detail->height;  // a label does not grow
      placeBand(*L_.detail, clipped, x0, y0, y0 + s.height);
    }
  }

  Layout L_;  // a copy whose expressions are bound to this run
  const RowSource& rows_;
  RenderOptions options_;
  QStringList varNames_;
  std::vector<QVariant> varValues_;
  std::vector<TotalState> totals_;
  TextMeasurer measurer_;
  Document doc_;
  int row_ = -1;
  int pageNo_ = 0;
  // Index of the open page in doc_.pages, -1 if it is not kept; an index stays valid when the
  // vector reallocates.
  int keptIndex_ = -1;
  // Groups below this number have their header placed, and breaks may repeat it.
  int openGroups_ = 0;
  double y_ = 0;
  double bodyBottom_ = 0;
  bool pageFresh_ = true;
  bool bound_ = false;
  // Page by page: the checkpoints a recording run notes, the one a page's
  // run resumes from, and the page after which it stops (0: none).
  std::vector<Checkpoint>* record_ = nullptr;
  const Checkpoint* resume_ = nullptr;
  // State at the start of the current row, copied for each page that begins during it; row is -1
  // until the first row.
  Checkpoint iterStart_;
  int stopAfter_ = 0;
};

}  // namespace

struct PagedReport::Impl {
  std::unique_ptr<Run> run;
  // The document without its pages; its list of missing pictures grows as pages are laid out.
  Document frame;
  std::vector<Checkpoint> checkpoints;  // by page number - 1
  int first = 0, last = 0;
  size_t cacheSize = 4;
  std::vector<std::shared_ptr<const Page>> cache;  // the latest asked for last
  QString error;
};

PagedReport::PagedReport() : d_(std::make_unique<Impl>()) {}
PagedReport::~PagedReport() = default;

// Makes the dry pass over all rows before returning. Fields that cannot change a height are not
// evaluated in it, so an error in one appears only when page() lays it out. `rows` must outlive
// the report.
kv::Result<std::unique_ptr<PagedReport>> PagedReport::open(const Layout& layout, const RowSource& rows,
                                                           const Variables& vars, const RenderOptions& options,
                                                           int cachedPages) {
  if (!options.dateFormat.isEmpty() && !fourDigitYearFormat(options.dateFormat))
    return kv::Status(kv::Code::kInvalid, "日期格式 " + options.dateFormat.toStdString() + " 必須以四位數顯示年份(yyyy)");
  std::unique_ptr<PagedReport> out(new PagedReport);
  Impl& d = *out->d_;
  d.run = std::make_unique<Run>(layout, rows, vars, options);
  kv::Result<Document> frame = d.run->record(d.checkpoints);
  if (!frame.ok()) return frame.status();
  d.frame = std::move(frame.value());
  d.frame.pages.clear();
  d.cacheSize = size_t(std::max(1, cachedPages));
  const int count = d.frame.pageCount;
  // Limits the range to existing pages, a last page of 0 meaning the end: of 5 pages, 3 to 9
  // becomes 3 to 5, while 7 to 9 becomes 0 and 0, for which page() returns null.
  d.first = std::max(1, options.range.first);
  d.last = options.range.last > 0 ? std::min(count, options.range.last) : count;
  if (d.first > d.last) d.first = d.last = 0;
  return out;
}

const Document& PagedReport::frame() const { return d_->frame; }
int PagedReport::firstPage() const { return d_->first; }
int PagedReport::lastPage() const { return d_->last; }
QString PagedReport::error() const { return d_->error; }

// Null with an empty error() means the number is out of range; null with a text means the layout
// failed. The shared pointer keeps a page alive after it leaves the cache.
std::shared_ptr<const Page> PagedReport::page(int number) {
  Impl& d = *d_;
  d.error.clear();
  if (d.first == 0 || number < d.first || number > d.last) return nullptr;
  for (size_t i = 0; i < d.cache.size(); ++i) {
    if (d.cache[i]->number != number) continue;
    std::shared_ptr<const Page> hit = d.cache[i];
    // A hit moves to the back, so the front is the page unused for longest and the one dropped
    // when the cache is full.
    d.cache.erase(d.cache.begin() + std::ptrdiff_t(i));
    d.cache.push_back(hit);
    return hit;
  }
  kv::Result<Document> run = d.run->layOutPage(number, d.checkpoints[size_t(number - 1)]);
  if (!run.ok()) {
    d.error = QString::fromStdString(run.status().message());
    return nullptr;
  }
  Document& doc = run.value();
  if (doc.pages.empty() || doc.pages.front().number != number) {
    d.error = QStringLiteral("第 %1 頁無法產生").arg(number);
    return nullptr;
  }
  // Pictures are looked up only when a page is placed, so missing ones become known page by page.
  for (const QString& m : doc.missingPictures)
    if (!d.frame.missingPictures.contains(m)) d.frame.missingPictures << m;
  auto page = std::make_shared<const Page>(std::move(doc.pages.front()));
  if (d.cache.size() >= d.cacheSize) d.cache.erase(d.cache.begin());
  d.cache.push_back(page);
  return page;
}

// Takes the first title or page-header field that has no condition, evaluates without any names
// and gives text that is not blank. A field that reads data is passed over.
QString layoutHeading(const Layout& layout) {
  // Knows no name: an expression bound to it that misses none is fixed.
  class NoNames : public ExprScope {
   public:
    int resolve(const QString&) const override { return -1; }
    QVariant fetch(int) const override { return QVariant(); }
  };
  for (const std::optional<Band>* band : {&layout.title, &layout.pageHeader}) {
    if (!*band) continue;
    for (const Element& e : (*band)->elements) {
      if (e.kind != ElementKind::kField || e.expr.isNull() || !e.when.isNull()) continue;
      // A fresh parse: binding here must not touch the slots the run binds.
      kv::Result<Expression> fixed = Expression::parse(e.expr.text());
      if (!fixed.ok()) continue;
      const NoNames none;
      if (!fixed->bind(none).isEmpty()) continue;
      try {
        const QString text = displayText(fixed->eval(none)).trimmed();
        if (!text.isEmpty()) return text;
      } catch (const ExprError&) {
        continue;
      }
    }
  }
  return QString();
}

bool layoutHasPictures(const Layout& layout) {
  auto has = [](const std::optional<Band>& b) {
    return b && std::any_of(b->elements.begin(), b->elements.end(),
                            [](const Element& e) { return e.kind == ElementKind::kPicture; });
  };
  if (has(layout.title) || has(layout.pageHeader) || has(layout.detail) || has(layout.pageFooter) ||
      has(layout.summary))
    return true;
  return std::any_of(layout.groupHeaders.begin(), layout.groupHeaders.end(), has) ||
         std::any_of(layout.groupFooters.begin(), layout.groupFooters.end(), has);
}

kv::Result<Document> renderReport(const Layout& layout, const RowSource& rows, const Variables& vars,
                                  const RenderOptions& options) {
  if (!options.dateFormat.isEmpty() && !fourDigitYearFormat(options.dateFormat))
    return kv::Result<Document>(kv::Code::kInvalid,
                                "日期格式 " + options.dateFormat.toStdString() + " 必須以四位數顯示年份(yyyy)");
  return Run(layout, rows, vars, options).run();
}

// Page breaks depend on groups and stretched heights, so the count comes from a full pass that
// keeps no pages.
kv::Result<int> countPages(const Layout& layout, const RowSource& rows, const Variables& vars) {
  RenderOptions dry;
  dry.keepPages = false;
  auto doc = renderReport(layout, rows, vars, dry);
  if (!doc) return doc.status();
  return doc->pageCount;
}

kv::Result<Document> renderWithPageTotal(const Layout& layout, const RowSource& rows, Variables vars,
                                         const RenderOptions& options, const QString& totalName) {
  // The name must exist for expressions to bind, so the counting pass sees 0 and the second pass
  // the real number. `vars` is the function's own copy, so the caller's set is not changed.
  vars.set(totalName, 0);
  auto count = countPages(layout, rows, vars);
  if (!count) return count.status();
  vars.set(totalName, count.value());
  return renderReport(layout, rows, vars, options);
}

}  // namespace kv::report
