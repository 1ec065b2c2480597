#include "schema/shipped_lists.h"

#include <stdexcept>

namespace kv::schema {

const TableDef& shippedGraphxy() {
  static const TableDef t{"graphxy",
                          {
                              {"olegraph", 'M', 4},
                              {"charttype", 'C', 20},
                              {"caption", 'C', 20},
                          },
                          {}};  // no index tag: rows are found by number
  return t;
}

const TableDef& shippedHelpkv() {
  static const TableDef t{"helpkv",
                          {
                              {"topic", 'C', 10},
                              {"title", 'C', 60},
                              {"details", 'M', 4},
                          },
                          {
                              {"topic", "topic"},
                          }};
  return t;
}

const TableDef& shippedAddr() {
  static const TableDef* t = [] {
    const TableDef* found = findTable(yqCatalog(), "addr");
    if (found == nullptr) throw std::logic_error("the inventory database has no addr");
    return found;
  }();
  return *t;
}

std::vector<const TableDef*> shippedLists() {
  return {&shippedGraphxy(), &shippedHelpkv(), &shippedAddr()};
}

}  // namespace kv::schema
