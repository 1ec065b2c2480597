/*
 * Finds out how far a layout, sound or damaged, gets through reading and rendering. Its
 * expressions are bound against a scope that knows no name, so the names that binding returns
 * become the fields of two empty rows, and the layout is rendered over those. A reading failure
 * ends the walk before any rendering; a rendering failure leaves parsed true and rendered false.
 * In both cases the message goes into error.
 */
#include "reportkit/layout_walk_util.h"

#include "reportkit/report.h"

namespace kv::report::testing {

namespace {

// Knows no name: binding an expression to it answers every name it uses.
class NoNames : public ExprScope {
 public:
  int resolve(const QString&) const override { return -1; }
  QVariant fetch(int) const override { return QVariant(); }
};

void collect(Expression e, QStringList& names) {
  if (e.isNull()) return;
  for (const QString& n : e.bind(NoNames())) {
    // The first spelling met is kept: after "Amount", a later "AMOUNT" adds no second field to the
    // rows.
    if (!names.contains(n, Qt::CaseInsensitive)) names << n;
  }
}

void collect(const std::optional<Band>& b, QStringList& names) {
  if (!b) return;
  for (const Element& e : b->elements) {
    collect(e.expr, names);
    collect(e.when, names);
  }
}

}  // namespace

QStringList namesIn(const Expression& e) {
  QStringList names;
  collect(e, names);
  return names;
}

QStringList namesOf(const Layout& l) {
  QStringList names;
  for (const Group& g : l.groups) collect(g.expr, names);
  for (const Total& t : l.totals) collect(t.expr, names);
  for (const auto* b : {&l.title, &l.pageHeader, &l.detail, &l.pageFooter, &l.summary}) collect(*b, names);
  for (const auto& b : l.groupHeaders) collect(b, names);
  for (const auto& b : l.groupFooters) collect(b, names);
  return names;
}

namespace {

LayoutWalk walk(kv::Result<Layout> layout) {
  LayoutWalk w;
  if (!layout.ok()) {
    w.error = QString::fromStdString(layout.status().message());
    return w;
  }
  w.parsed = true;
  MemoryRowSource rows(namesOf(*layout));
  rows.addRow({});
  rows.addRow({});
  auto doc = renderWithPageTotal(*layout, rows, Variables());
  if (!doc.ok()) {
    w.error = QString::fromStdString(doc.status().message());
    return w;
  }
  w.rendered = true;
  w.pages = doc->pageCount;
  return w;
}

}  // namespace

LayoutWalk walkLayoutText(const QString& text, const QString& source) { return walk(parseLayout(text, source)); }

LayoutWalk walkLayoutFile(const QString& path) { return walk(loadLayout(path)); }

}  // namespace kv::report::testing
