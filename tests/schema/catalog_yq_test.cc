// The inventory database's catalogue: its tables and views in the builder's
// order, well-formed field layouts, tags over real fields with the keys other
// code seeks on, and views whose fields, order and keys lie in their table.
#include "schema/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kv::schema {
namespace {

const TableDef& table(std::string_view name) {
  const TableDef* t = findTable(yqCatalog(), name);
  if (t == nullptr) throw std::runtime_error("no table " + std::string(name));
  return *t;
}

// A view's output fields with their field properties; fails the test when
// the view does not resolve against its base table.
std::vector<ViewFieldDef> resolved(const kv::ViewSpec& v) {
  kv::Result<std::vector<ViewFieldDef>> r = viewFields(yqCatalog(), v);
  if (!r.ok()) {
    ADD_FAILURE() << v.name << ": " << r.status().message();
    return {};
  }
  return std::move(r).value();
}

std::vector<std::string> names(const std::vector<ViewFieldDef>& fields) {
  std::vector<std::string> out;
  for (const ViewFieldDef& f : fields) out.emplace_back(f.field->name);
  return out;
}

TEST(CatalogYq, TablesAndViewsInBuilderOrderWithTheirFieldCounts) {
  const std::vector<std::pair<std::string, size_t>> tables = {
      {"kind", 2},     {"sales", 2},   {"addr", 5},     {"ctm", 108},
      {"stock", 2},    {"goods", 88},  {"sup", 54},     {"dgoods", 3},
      {"outp", 53},    {"opitem", 31}, {"ctmkind", 2},  {"obitem", 24},
      {"salc", 64},    {"sitem", 105}, {"outback", 28}, {"cashin", 14},
      {"cashtra", 4},  {"cashtrb", 3}, {"seqno", 25},   {"sseqno", 1}};
  const std::vector<std::string> views = {
      "sales_v",  "kind_v", "addr_sv",   "ctm_sv",  "stock_v",
      "goods_sv", "sup_sv", "ctmkind_v", "sales_sv"};

  const DatabaseDef& db = yqCatalog();
  EXPECT_EQ(db.name, "yq");
  ASSERT_EQ(db.tables.size(), tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(db.tables[i].name, tables[i].first) << "position " << i;
    EXPECT_EQ(db.tables[i].fields.size(), tables[i].second) << tables[i].first;
  }
  ASSERT_EQ(db.views.size(), views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(db.views[i].name, views[i]) << "position " << i;
    EXPECT_EQ(db.views[i].database, "yq") << views[i];
  }
}

// Types, widths and decimals the table files can hold; names that the files
// and the container can keep apart.
TEST(CatalogYq, FieldLayoutsAreWellFormed) {
  const std::map<char, int> fixedWidth = {
      {'D', 8}, {'T', 8}, {'L', 1}, {'M', 4}, {'I', 4}};
  std::set<std::string> longNames;
  for (const TableDef& t : yqCatalog().tables) {
    std::set<std::string_view> names;
    std::set<std::string> stored;  // the at most ten characters in the file
    int recordLength = 1;          // the deletion mark
    for (const FieldDef& f : t.fields) {
      SCOPED_TRACE(std::string(t.name) + "." + std::string(f.name));
      EXPECT_FALSE(f.name.empty());
      EXPECT_TRUE(std::all_of(f.name.begin(), f.name.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) ||
               std::isdigit(static_cast<unsigned char>(c)) || c == '_';
      }));
      EXPECT_TRUE(names.insert(f.name).second) << "repeated field";
      EXPECT_TRUE(stored.insert(std::string(f.name.substr(0, 10))).second)
          << "clashes with another field in its first ten characters";
      if (f.name.size() > 10)
        longNames.insert(std::string(t.name) + "." + std::string(f.name));
      recordLength += f.width;
      switch (f.type) {
        case 'C':
          EXPECT_GE(f.width, 1);
          EXPECT_LE(f.width, 254);
          EXPECT_EQ(f.decimals, 0);
          break;
        case 'N':
          EXPECT_GE(f.width, 1);
          EXPECT_LE(f.width, 20);
          // sign or digit, point and the decimals must fit in the width
          if (f.decimals > 0) {
            EXPECT_LE(f.decimals + 2, f.width);
          }
          break;
        default:
          ASSERT_TRUE(fixedWidth.count(f.type)) << "type " << f.type;
          EXPECT_EQ(f.width, fixedWidth.at(f.type));
          EXPECT_EQ(f.decimals, 0);
      }
    }
    EXPECT_LE(recordLength, 65500) << t.name;
  }
  EXPECT_EQ(longNames, std::set<std::string>{"ctm.attention10"});
}

// A tag expression's terms: a field, STR(numeric,5,0) or DTOS(date), joined
// by `+`.  Returns the fields it names, failing on anything else or on a
// term that does not fit its field's type.
std::vector<std::string> tagFields(const TableDef& t, std::string_view expr) {
  static const std::regex term(R"(^(?:STR\((\w+),5,0\)|DTOS\((\w+)\)|(\w+))$)");
  std::vector<std::string> fields;
  std::string text(expr);
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    std::string part = text.substr(start, plus == std::string::npos
                                              ? std::string::npos
                                              : plus - start);
    std::smatch m;
    if (!std::regex_match(part, m, term)) {
      ADD_FAILURE() << t.name << ": bad term '" << part << "' in " << expr;
      return fields;
    }
    const std::string name = m[1].matched ? m[1] : m[2].matched ? m[2] : m[3];
    const FieldDef* f = findField(t, name);
    if (f == nullptr) {
      ADD_FAILURE() << t.name << ": " << expr << " names no field " << name;
    } else if (m[1].matched) {
      EXPECT_EQ(f->type, 'N') << expr;
    } else if (m[2].matched) {
      EXPECT_EQ(f->type, 'D') << expr;
    } else {
      EXPECT_NE(f->type, 'M') << expr << ": a memo is no key";
    }
    fields.push_back(name);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return fields;
}

TEST(CatalogYq, TagsNameRealFieldsAndOnlyTheTaglessTablesHaveNone) {
  const std::set<std::string> tagless = {"kind", "addr", "seqno", "sseqno"};
  for (const TableDef& t : yqCatalog().tables) {
    EXPECT_EQ(t.tags.empty(), tagless.count(std::string(t.name)) == 1)
        << t.name;
    std::set<std::string_view> tagNames;
    for (const TagDef& tag : t.tags) {
      SCOPED_TRACE(std::string(t.name) + " tag " + std::string(tag.name));
      EXPECT_TRUE(tagNames.insert(tag.name).second) << "repeated tag";
      EXPECT_LE(tag.name.size(), 10u);
      EXPECT_FALSE(tag.primary) << "the inventory database has no primary key";
      EXPECT_FALSE(tagFields(t, tag.expression).empty());
    }
  }
}

// The keys that forms, lookups, numbering and order conversion seek on.
TEST(CatalogYq, TagsOtherCodeSeeksOnHaveTheirNamesAndKeys) {
  struct Case {
    const char* table;
    const char* tag;
    const char* expression;
  };
  const Case cases[] = {
      {"sales", "salesn", "salesno"},
      {"goods", "goodn", "goodno"},
      {"ctm", "ctmn", "ctmno"},
      {"ctm", "ctmm", "ctmname"},
      {"sup", "supn", "supno"},
      {"salc", "salcn", "salcno"},
      {"sitem", "sitemn", "salcno"},
      {"sitem", "sitemng", "salcno+goodno"},
      {"sitem", "sitemngp", "salcno+goodno+DTOS(shipdate)"},
      {"opitem", "opitemn", "tradeno+goodno"},
      {"opitem", "opitemng", "tradeno+STR(line_no,5,0)"},
      {"obitem", "obitemng", "tradeno+STR(line_no,5,0)"},
      {"dgoods", "dgoodsg", "stno+goodno"},
      {"outp", "outpn", "tradeno"},
      {"outback", "outbn", "tradeno"},
      {"cashtra", "cashtran", "cashino"},
      {"cashtrb", "cashtrbn", "cashino"},
  };
  for (const Case& c : cases) {
    const TableDef& t = table(c.table);
    auto it = std::find_if(t.tags.begin(), t.tags.end(),
                           [&](const TagDef& g) { return g.name == c.tag; });
    ASSERT_NE(it, t.tags.end()) << c.table << " lacks " << c.tag;
    EXPECT_EQ(it->expression, c.expression) << c.tag;
  }
}

// The fields this program reads or writes must be there (in linked mode the
// inventory product's tables must offer the same), and a code that joins
// tables has one type and width wherever it stands.
TEST(CatalogYq, FieldsTheProgramUsesExistAndJoinCodesAgree) {
  std::map<std::string, std::vector<std::string>> used = {
      {"kind", {"kindno", "line_no"}},
      {"sales", {"salesno", "salesname"}},
      {"addr", {"serno", "fatherno", "name", "areano"}},
      {"ctm", {"ctmno", "ctmname", "tel1", "fax1", "mobtel", "email",
               "addresss", "rem", "areano", "salesno", "outside", "datadate",
               "ctmkname", "udcname1", "udcname2", "udcname3"}},
      {"goods", {"goodno", "goodname", "spec", "quantity", "safeqty", "stocks",
                 "listprice", "cost", "unit", "unitf", "supno", "kindno",
                 "pquan", "pquan1", "punit1", "pquan2", "punit2", "desc1",
                 "desc2", "lastout", "lastin", "rem", "nw", "gw", "gwunit",
                 "meas", "photopath", "discrate", "sgoodno", "gbarcode",
                 "model", "size1", "mark1", "grate", "packing", "dts",
                 "datadate", "measunit", "scost", "stopmark", "rgoodno"}},
      {"sup", {"supno", "supname"}},
      {"ctmkind", {"line_no", "ctmkname"}},
      {"outp", {"tradeno", "ctmno", "tradedate", "taxmark", "salesno",
                "moneypay", "discount", "tamount", "paydate"}},
      {"opitem", {"tradeno", "ctmno", "tradedate", "goodno", "saleprice",
                  "tradeqty", "unit", "exrate"}},
      {"obitem", {"tradeno", "ctmno", "tradedate", "goodno", "saleprice",
                  "tradeqty", "unit"}},
      {"salc", {"salcno", "datadate", "ctmno", "taxmark", "tamount", "tax",
                "rem", "salesno", "payment", "amount", "curtype", "addresss",
                "udfkey1"}},
      {"sitem", {"salcno", "datadate", "ctmno", "goodno", "shipdate",
                 "tradeqty", "saleprice", "unit"}},
      {"outback", {"tradeno", "ctmno", "tradedate", "tamount", "paymark"}},
      {"cashtra", {"cashino", "tradeno"}},
      {"cashtrb", {"cashino", "tradeno"}},
      {"seqno", {"ordseqno"}},
      {"sseqno", {"seqno"}},
  };
  for (int i = 1; i <= 15; ++i)
    used["goods"].push_back("udcname" + std::to_string(i));
  for (const auto& [t, fields] : used)
    for (const std::string& f : fields)
      EXPECT_NE(findField(table(t), f), nullptr) << t << "." << f;

  // The address composer hands on name (16), serno (5) and areano (3).
  EXPECT_EQ(findField(table("addr"), "name")->width, 16);
  EXPECT_EQ(findField(table("addr"), "serno")->width, 5);
  EXPECT_EQ(findField(table("addr"), "areano")->width, 3);

  const std::map<std::string, int> codeWidths = {
      {"ctmno", 10},   {"goodno", 20}, {"salesno", 10}, {"salcno", 10},
      {"tradeno", 10}, {"cashino", 10}, {"stno", 10},   {"supno", 10}};
  for (const auto& [code, width] : codeWidths) {
    int seen = 0;
    for (const TableDef& t : yqCatalog().tables) {
      if (const FieldDef* f = findField(t, code)) {
        ++seen;
        EXPECT_EQ(f->type, 'C') << t.name << "." << code;
        EXPECT_EQ(f->width, width) << t.name << "." << code;
      }
    }
    EXPECT_GE(seen, 2) << code << " joins nothing";
  }
}

// Every view resolves against its base table: its fields, order and keys lie
// there.  The edit views write back by a key among their fields, the lookups
// never write back and filter from the key value onwards on their order
// field.  Each field's `UpdateName` names the base field with the database
// prefix, also where `Tables` is empty.
TEST(CatalogYq, ViewsSelectFromTheirBaseTable) {
  const std::set<std::string> noTables = {"addr_sv", "ctm_sv", "goods_sv",
                                          "sup_sv"};
  for (const kv::ViewSpec& v : yqCatalog().views) {
    SCOPED_TRACE(std::string(v.name));
    const TableDef* t = findTable(yqCatalog(), v.table);
    ASSERT_NE(t, nullptr) << "base table " << v.table;
    const std::vector<ViewFieldDef> out = resolved(v);
    ASSERT_FALSE(out.empty());
    const std::vector<std::string> outNames = names(out);
    for (std::string_view f : v.updatableExceptions)
      EXPECT_NE(std::find(outNames.begin(), outNames.end(), f), outNames.end()) << f;
    ASSERT_FALSE(v.order.empty());
    for (std::string_view f : v.order) EXPECT_NE(findField(*t, f), nullptr) << f;
    for (std::string_view f : v.keyFields)
      EXPECT_NE(std::find(outNames.begin(), outNames.end(), f), outNames.end()) << f;

    const bool lookup = v.name.ends_with("_sv");
    ASSERT_TRUE(lookup || v.name.ends_with("_v"));
    EXPECT_EQ(v.sendUpdates, !lookup);
    EXPECT_EQ(v.keyFields.empty(), lookup);
    const bool readOnlyFields = noTables.count(std::string(v.name)) == 1;
    EXPECT_EQ(v.tables, readOnlyFields ? "" : "yq!" + std::string(v.table));
    for (const ViewFieldDef& f : out) {
      EXPECT_EQ(f.updatable, !readOnlyFields) << f.field->name;
      EXPECT_EQ(f.updateName, "yq!" + std::string(t->name) + "." +
                                  std::string(f.field->name));
    }
    if (lookup) {
      ASSERT_EQ(v.filter.size(), 1u);
      EXPECT_EQ(v.filter[0].field, v.order[0]);
      EXPECT_EQ(v.filter[0].op, kv::CompareOp::kGe);
      EXPECT_EQ(v.filter[0].kind, kv::OperandKind::kParameter);
      EXPECT_EQ(v.filter[0].text, "pkeyvalue");
    } else {
      EXPECT_TRUE(v.filter.empty());
    }
  }
}

// The columns the lookup windows and editors show, the field each view is
// ordered by (a lookup also filters on it) and the key an edit view writes
// back by; and the one data type the views change.
TEST(CatalogYq, ViewOutputFieldsOrderKeyAndDataType) {
  struct Case {
    const char* view;
    std::vector<std::string> fields;
    const char* order;
    const char* key;  // empty for a lookup
  };
  const Case cases[] = {
      {"sales_v", {"salesno", "salesname"}, "salesno", "salesno"},
      {"kind_v", {"kindno", "line_no"}, "line_no", "kindno"},
      {"addr_sv", {"serno", "fatherno", "name", "areano", "type"}, "serno", ""},
      {"ctm_sv", {"ctmno", "ctmname", "outside"}, "ctmno", ""},
      {"stock_v", {"stno", "stname"}, "stno", "stno"},
      {"goods_sv", {"goodno", "goodname", "spec", "quantity", "unit"}, "goodno",
       ""},
      {"sup_sv", {"supno", "supname"}, "supno", ""},
      {"ctmkind_v", {"line_no", "ctmkname"}, "line_no", "line_no"},
      {"sales_sv", {"salesno", "salesname"}, "salesno", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    const kv::ViewSpec* v = findView(yqCatalog(), c.view);
    ASSERT_NE(v, nullptr);
    const std::vector<ViewFieldDef> out = resolved(*v);
    EXPECT_EQ(names(out), c.fields);
    EXPECT_EQ(v->order, std::vector<std::string_view>{c.order});
    for (const ViewFieldDef& f : out) {
      EXPECT_EQ(f.keyField, f.field->name == c.key) << f.field->name;
      EXPECT_EQ(f.dataType, dataTypeText(*f.field)) << f.field->name;
    }
  }
}

}  // namespace
}  // namespace kv::schema
