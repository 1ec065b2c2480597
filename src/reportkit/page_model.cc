/*
 * Looks up a document's kept pages by number with linear scans and hands them out as pointers into
 * its page list, so changing that list invalidates them.
 */
#include "reportkit/page_model.h"

namespace kv::report {

const Page* Document::page(int number) const {
  for (const Page& p : pages)
    if (p.number == number) return &p;
  return nullptr;
}

std::vector<const Page*> Document::pagesIn(PageRange range) const {
  std::vector<const Page*> out;
  for (const Page& p : pages)
    if (range.contains(p.number)) out.push_back(&p);
  return out;
}

QStringList Document::texts(const Page& page) const {
  QStringList out;
  // Lines, boxes and pictures are skipped, so positions in the result can differ from item
  // indexes.
  for (const PageItem& item : page.items)
    if (const auto* t = std::get_if<TextItem>(&item)) out << t->text;
  return out;
}

std::shared_ptr<const Page> DocumentPages::page(int number) {
  const Page* p = doc_.page(number);
  // The document owns the page: the pointer shares nothing.
  return p ? std::shared_ptr<const Page>(std::shared_ptr<const Page>(), p) : nullptr;
}

}  // namespace kv::report
