// The service database's catalogue, current and earlier layout: tables and
// views in the builder's order, field layouts a table file can store, tags
// over real fields, views whose fields, filters, order and keys lie in their
// base table, and the layout facts other code relies on.
#include "schema/catalog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kv::schema {
namespace {

// Checks the two `qz` catalogues, current and earlier, by walking their tables and views and
// comparing them with literal rows. Most of the tests reach a catalogue through a `Layout` entry,
// so one loop body serves both layouts and the label in the trace tells which one failed.
// `tableOf`, `viewOf` and `outputOf` turn a name into a definition or a resolved field list and
// throw when that fails. `filterText` and `joined` flatten a view's filter and name lists into
// strings that the rows can hold. The general rules come first, then the exact layouts and view
// selections, then the comparison with the `yq` database and the type texts.
struct Layout {
  const char* label;
  // Held as a function pointer, so building `kLayouts` does not call either catalogue; the call
  // happens when a test runs.
  const DatabaseDef& (*catalog)();
};
// The order is part of the contract: index 0 is the current layout and index 1 the earlier one.
// `kCurrent`, `kEarlier` and the `primaries` counters all rely on these positions.
const Layout kLayouts[] = {{"current", &qzCatalog}, {"earlier", &qzEarlierCatalog}};

// Copies the names into strings in catalogue order, so that one vector comparison checks names,
// count and order together.
std::vector<std::string> tableNames(const DatabaseDef& db) {
  std::vector<std::string> out;
  for (const TableDef& t : db.tables) out.emplace_back(t.name);
  return out;
}

std::vector<std::string> viewNames(const DatabaseDef& db) {
  std::vector<std::string> out;
  for (const kv::ViewSpec& v : db.views) out.emplace_back(v.name);
  return out;
}

// The cast to `unsigned char` is needed because `std::tolower` is undefined for negative values
// other than EOF, which a plain `char` above 127 can become.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Throws instead of returning null, so callers can use the result without a check; GoogleTest
// reports the exception as a failure of the running test. Tests that expect a name to be absent
// must call `findTable` directly, as the first test does for `dtg`. The reference points into the
// catalogue itself and is not a copy.
const TableDef& tableOf(const DatabaseDef& db, std::string_view name) {
  const TableDef* t = findTable(db, name);
  if (t == nullptr) throw std::runtime_error("no table " + std::string(name));
  return *t;
}

const kv::ViewSpec& viewOf(const DatabaseDef& db, std::string_view name) {
  const kv::ViewSpec* v = findView(db, name);
  if (v == nullptr) throw std::runtime_error("no view " + std::string(name));
  return *v;
}

// Resolves a view against `db` and returns the output fields by value. A refused view becomes an
// exception carrying the resolver's message. Tests that want to inspect the status themselves call
// `viewFields` instead.
std::vector<ViewFieldDef> outputOf(const DatabaseDef& db, std::string_view view) {
  auto r = viewFields(db, viewOf(db, view));
  if (!r.ok()) throw std::runtime_error(r.status().message());
  return r.value();
}

TEST(QzCatalogTest, TablesAndViewsInTheBuildersOrder) {
  const std::vector<std::string> currentTables = {
      "supkind", "crbkind", "crmkind", "crskind", "wkway",    "ctmsource", "sktype",
      "ctmgrade", "payment", "sendtype", "sectype", "wkcond",  "job",       "posin",
      "ctmarea", "gtype",   "qzcrm",   "qzcitem", "qzctm",    "seqno1",    "phrase",
      "useritem", "usermark", "serseqno", "ctmseqno", "qzcseqno", "dtg"};
  const std::vector<std::string> currentViews = {
      "supkind_v",  "crbkind_v",  "crmkind_v",   "crskind_v",  "wkway_sv",    "ctmsource_v",
      "sktype_v",   "ctmgrade_v", "payment_v",   "sendtype_v", "sectype_v",   "wkcond_v",
      "job_v",      "posin_v",    "ctmarea_v",   "gtype_v",    "qzcrm_v",     "qzcitem_v",
      "qzcrm_sv",   "qzctm_sv",   "crbkind_sv",  "crmkind_sv", "crskind_sv",  "supkind_sv",
      "ctmgrade_sv", "qzcrm_tv",  "phrase_v",    "phrase_sv",  "useritem_v",  "usermark_sv",
      "usermark_v", "dtg_sv"};
  ASSERT_EQ(currentTables.size(), 27u);
  ASSERT_EQ(currentViews.size(), 32u);
  EXPECT_EQ(qzCatalog().name, "qz");
  EXPECT_EQ(tableNames(qzCatalog()), currentTables);
  EXPECT_EQ(viewNames(qzCatalog()), currentViews);

  // The earlier layout: the current order without the four tables after
  // `usermark` and without the last view.
  std::vector<std::string> earlierTables(currentTables.begin(), currentTables.begin() + 23);
  // Dropping one entry leaves 31 views and removes `dtg_sv`, the view over the `dtg` table that
  // the earlier layout does not have. A view appended to the current list would therefore need
  // this arithmetic changed as well.
  std::vector<std::string> earlierViews(currentViews.begin(), currentViews.end() - 1);
  EXPECT_EQ(earlierTables.back(), "usermark");
  EXPECT_EQ(qzEarlierCatalog().name, "qz");
  EXPECT_EQ(tableNames(qzEarlierCatalog()), earlierTables);
  EXPECT_EQ(viewNames(qzEarlierCatalog()), earlierViews);

  // Look-ups ignore letter case, as names in the database do.
  EXPECT_EQ(findTable(qzCatalog(), "QZCRM"), &qzCatalog().tables[16]);
  // Comparing addresses demands more than equal names: the look-up must return the element inside
  // the catalogue, and `qzCatalog()` must hand out the same object on each call. The index counts
  // from 0 in the list above, where `qzcrm_tv` is the 26th view.
  EXPECT_EQ(findView(qzCatalog(), "Qzcrm_TV"), &qzCatalog().views[25]);
  EXPECT_EQ(findTable(qzEarlierCatalog(), "dtg"), nullptr);
  EXPECT_EQ(findView(qzEarlierCatalog(), "dtg_sv"), nullptr);
}

// Every field and tag can be stored in a table file and its structural
// index: known type letters with their fixed widths, names of at most ten
// characters, no name twice in a table.
TEST(QzCatalogTest, FieldsAndTagsFitTheFileLayouts) {
  for (const Layout& layout : kLayouts) {
    for (const TableDef& t : layout.catalog().tables) {
      SCOPED_TRACE(std::string(layout.label) + " " + std::string(t.name));
      EXPECT_FALSE(t.fields.empty());
      EXPECT_LE(t.fields.size(), 255u);
      size_t recordLength = 1;  // the delete mark
      // The sum starts at 1 because a record carries its one-byte delete mark ahead of the fields,
      // so a table with fields of 6, 40 and 40 bytes would take 87.
      for (const FieldDef& f : t.fields) recordLength += f.width;
      EXPECT_LE(recordLength, 65500u);
      std::set<std::string> names;
      for (const FieldDef& f : t.fields) {
        SCOPED_TRACE(std::string(f.name));
        EXPECT_EQ(lower(f.name), f.name);
        EXPECT_LE(f.name.size(), 10u);
        // `insert` returns false in `second` when the name is already in the set. Lower-casing
        // again keeps the duplicate check independent of letter case even when the expectation
        // above has already failed, since `EXPECT_` does not stop the test.
        EXPECT_TRUE(names.insert(lower(f.name)).second) << "field twice";
        switch (f.type) {
          case 'C': EXPECT_GE(f.width, 1); EXPECT_EQ(f.decimals, 0); break;
          case 'N':
            EXPECT_LE(f.width, 20);
            if (f.decimals > 0) {
              // A number with decimals needs room for the point and at least one digit before it,
              // hence the 2. `N(5,1)` passes with 3 <= 5, while a width of 4 with 3 decimals would
              // fail with 5 > 4. Without decimals there is no point to store, so the test is
              // skipped.
              EXPECT_LE(f.decimals + 2, f.width);
            }
            break;
          case 'D': case 'T': EXPECT_EQ(f.width, 8); break;
          case 'L': EXPECT_EQ(f.width, 1); break;
          case 'M': case 'I': EXPECT_EQ(f.width, 4); break;
          default: ADD_FAILURE() << "type " << f.type;
        }
      }
      std::set<std::string> tags;
      for (const TagDef& tag : t.tags) {
        EXPECT_LE(tag.name.size(), 10u);
        // `substr` cuts the tag to the length of the table name, so `qzcitemng` is compared as
        // `qzcitem`. A tag shorter than its table's name yields a shorter string and fails here
        // too.
        EXPECT_EQ(tag.name.substr(0, t.name.size()), t.name) << "tags are named after the table";
        EXPECT_TRUE(tags.insert(lower(tag.name)).second) << "tag twice: " << tag.name;
      }
    }
  }
}

// A key expression is terms joined by `+`: a field, `STR(<numeric>,5,0)` or
// `DTOS(<date>)`.  A plain term that is not text stands alone.
TEST(QzCatalogTest, TagExpressionsUseRealFieldsAndKnownFunctions) {
  // The length 5 and the 0 decimals are literal parts of the pattern, so `STR` with other
  // arguments matches none of the three patterns and is rejected. A new function or width in the
  // catalogue needs a pattern here and its own key length in the loop below.
  const std::regex strTerm(R"(STR\(([a-z0-9_]+),5,0\))");
  const std::regex dtosTerm(R"(DTOS\(([a-z0-9_]+)\))");
  const std::regex plainTerm(R"([a-z0-9_]+)");
  int primaries[2] = {0, 0};
  for (int li = 0; li < 2; ++li) {
    const Layout& layout = kLayouts[li];
    for (const TableDef& t : layout.catalog().tables) {
      for (const TagDef& tag : t.tags) {
        SCOPED_TRACE(std::string(layout.label) + " " + std::string(tag.name) + ": " +
                     std::string(tag.expression));
        if (tag.primary) ++primaries[li];
        std::string expr(tag.expression);
        size_t keyLength = 0;
        std::vector<std::string> terms;
        // Splits at each plus sign. On the last term `plus` is `npos`, so `plus - start` is a huge
        // count that `substr` clips to the end of the string. Splitting this simply works because
        // neither accepted function has a plus inside its brackets. An expression such as
        // `tradeno+STR(line_no,5,0)` gives two terms.
        for (size_t start = 0;;) {
          size_t plus = expr.find('+', start);
          terms.push_back(expr.substr(start, plus - start));
          if (plus == std::string::npos) break;
          start = plus + 1;
        }
        for (const std::string& term : terms) {
          std::smatch m;
          const FieldDef* f = nullptr;
          // The three patterns cannot match the same term, since the plain one allows no brackets,
          // so the order of the branches does not matter. `m` refers into `term`, which stays
          // alive in `terms` while the captured field name is read.
          if (std::regex_match(term, m, strTerm)) {
            f = findField(t, m[1].str());
            // Has to be an assertion that ends the test, because the next line dereferences the
            // pointer.
            ASSERT_NE(f, nullptr) << term;
            EXPECT_EQ(f->type, 'N') << term;
            keyLength += 5;
          } else if (std::regex_match(term, m, dtosTerm)) {
            f = findField(t, m[1].str());
            ASSERT_NE(f, nullptr) << term;
            EXPECT_EQ(f->type, 'D') << term;
            keyLength += 8;
          } else {
            ASSERT_TRUE(std::regex_match(term, plainTerm)) << "not a key term: " << term;
            f = findField(t, term);
            ASSERT_NE(f, nullptr) << term;
            // Joining terms only makes sense for text, so a number or date used in a longer key
            // must go through `STR` or `DTOS`. On its own it may stand bare, and then it counts as
            // 8 bytes below, whatever its width in the record. For example, a bare `N` field of
            // width 6 adds 8, and a `C` field of width 10 adds 10.
            EXPECT_TRUE(f->type == 'C' || terms.size() == 1) << term;
            EXPECT_NE(f->type, 'M') << term;
            keyLength += f->type == 'C' ? f->width : 8;
          }
        }
        // The longest key a compound index node holds.
        EXPECT_LE(keyLength, 240u);
      }
    }
  }
  // The one primary key: `qzcrmn` on the ticket number, and only now.
  EXPECT_EQ(primaries[0], 1);
  // The two layouts are counted apart because `qzcrmn` exists in both, but is primary only in the
  // current one.
  EXPECT_EQ(primaries[1], 0);
  // `at(1)` fixes `qzcrmn` as the second tag of `qzcrm`, so inserting a tag ahead of it breaks
  // this check even though look-ups by name would still work.
  const TagDef& key = tableOf(qzCatalog(), "qzcrm").tags.at(1);
  EXPECT_EQ(key.name, "qzcrmn");
  EXPECT_EQ(key.expression, "tradeno");
  EXPECT_TRUE(key.primary);
  // Tables without tags.
  for (const char* bare : {"seqno1", "phrase", "useritem", "usermark", "serseqno", "ctmseqno",
                           "qzcseqno"})
    EXPECT_TRUE(tableOf(qzCatalog(), bare).tags.empty()) << bare;
}

// Every view's fields, filter, order and keys name fields of its own base
// table; a cursor operand names a field of a view of the same database.
TEST(QzCatalogTest, ViewsNameFieldsOfTheirBaseTable) {
  for (const Layout& layout : kLayouts) {
    const DatabaseDef& db = layout.catalog();
    for (const kv::ViewSpec& v : db.views) {
      SCOPED_TRACE(std::string(layout.label) + " " + std::string(v.name));
      EXPECT_EQ(v.database, "qz");
      EXPECT_EQ(v.tables, "qz!" + std::string(v.table));
      auto out = viewFields(db, v);
      ASSERT_TRUE(out.ok()) << out.status().message();
      std::set<std::string> names;
      for (const ViewFieldDef& f : out.value()) {
        EXPECT_TRUE(names.insert(std::string(f.field->name)).second) << "field twice";
        // The update name is built from database, table and field, as in `qz!supkind.line_no`.
        // Because it uses the name of the base table and not of the view, two views over one table
        // give the same update name for the same field.
        EXPECT_EQ(f.updateName, "qz!" + std::string(v.table) + "." + std::string(f.field->name));
      }
      auto inView = [&](std::string_view n) { return names.count(std::string(n)) == 1; };
      const TableDef& base = tableOf(db, v.table);
      // Order and filter fields are looked up in the base table, so a view may sort or select on a
      // field it does not output. Key fields and update exceptions are looked up in the view's own
      // output and must be present there.
      for (std::string_view o : v.order) EXPECT_NE(findField(base, o), nullptr) << o;
      for (std::string_view k : v.keyFields) EXPECT_TRUE(inView(k)) << k;
      for (std::string_view e : v.updatableExceptions) EXPECT_TRUE(inView(e)) << e;
      EXPECT_FALSE(v.order.empty());
      EXPECT_LE(v.order.size(), 3u);
      for (const kv::FilterTerm& term : v.filter) {
        EXPECT_NE(findField(base, term.field), nullptr) << term.field;
        if (term.kind == kv::OperandKind::kParameter) {
          EXPECT_EQ(term.text, "pkeyvalue");
        }
        if (term.kind == kv::OperandKind::kCursorField) {
          std::string_view text = term.text;
          // The operand of a cursor field reads `view.field`. For `qzcrm_v.tradeno` the dot is at
          // index 7, so the view looked up is `qzcrm_v` and the field sought in its output is
          // `tradeno`.
          size_t dot = text.find('.');
          ASSERT_NE(dot, std::string_view::npos) << text;
          const kv::ViewSpec* source = findView(db, text.substr(0, dot));
          ASSERT_NE(source, nullptr) << text;
          // `findView` returns the element's address in the same database that `v` is taken from,
          // so this comparison catches a view whose filter refers to itself.
          EXPECT_NE(source, &v);
          auto sourceFields = viewFields(db, *source);
          ASSERT_TRUE(sourceFields.ok());
          bool found = false;
          for (const ViewFieldDef& f : sourceFields.value())
            found = found || f.field->name == text.substr(dot + 1);
          EXPECT_TRUE(found) << text;
        }
      }
      // Edit views send by key; lookup views and the day board never write.
      bool edit = std::string_view(v.name).ends_with("_v");
      // The suffix test separates the kinds because `_sv` and `_tv` have a letter between the
      // underscore and the `v`. Sending updates and having key fields go together in both
      // directions. Updatable marks on single fields are a separate matter: `qzcrm_sv` has them on
      // all 60 fields, yet it has no keys and sends nothing.
      EXPECT_EQ(v.sendUpdates, edit);
      EXPECT_EQ(v.keyFields.empty(), !edit);
      // No view of this database changes a field's data type.
      for (const kv::ViewFieldSpec& f : v.fields) EXPECT_TRUE(f.typeOverride.empty()) << f.name;
    }
  }
}

struct FieldCase {
  const Layout* layout;
  const char* table;
  size_t count;     // fields of the table
  size_t position;  // 1-based position of the field checked, 0 for none
  const char* field;
  char type;
  int width;
  int decimals;
};

const Layout& kCurrent = kLayouts[0];
const Layout& kEarlier = kLayouts[1];

// Works in two passes. The rows pin the field count of a table and single fields at positions
// where the layouts are easily shifted or differ. The second pass then compares each earlier table
// with its current one field by field, so an unlisted difference is found even where no row looks.
TEST(QzCatalogTest, TableLayoutsAsDefined) {
  const FieldCase cases[] = {
      {&kCurrent, "qzcrm", 60, 19, "remark", 'C', 100, 0},
      {&kCurrent, "qzcrm", 60, 21, "sendtype", 'C', 12, 0},
      {&kCurrent, "qzcrm", 60, 30, "payment", 'C', 40, 0},
      {&kCurrent, "qzcrm", 60, 42, "closemk", 'N', 1, 0},
      {&kCurrent, "qzcrm", 60, 53, "etime", 'T', 8, 0},
      {&kCurrent, "qzcrm", 60, 54, "costamo", 'N', 14, 3},
      {&kCurrent, "qzcrm", 60, 60, "udfkey6", 'C', 20, 0},
      {&kCurrent, "qzcitem", 29, 4, "line_no", 'N', 5, 1},
      {&kCurrent, "qzcitem", 29, 20, "rem", 'C', 60, 0},
      {&kCurrent, "qzcitem", 29, 29, "recpno", 'C', 10, 0},
      {&kCurrent, "qzctm", 128, 29, "cphoto", 'C', 120, 0},
      {&kCurrent, "qzctm", 128, 51, "visitcycle", 'N', 10, 0},
      {&kCurrent, "qzctm", 128, 85, "udfcap20", 'C', 24, 0},
      {&kCurrent, "qzctm", 128, 105, "udffld20", 'C', 60, 0},
      {&kCurrent, "qzctm", 128, 117, "cphoto8", 'C', 120, 0},
      {&kCurrent, "qzctm", 128, 118, "desc1", 'C', 100, 0},
      {&kCurrent, "qzctm", 128, 128, "dtgno", 'C', 10, 0},
      {&kCurrent, "supkind", 3, 1, "line_no", 'N', 6, 1},
      {&kCurrent, "job", 2, 1, "line_no", 'N', 5, 1},
      {&kCurrent, "ctmarea", 3, 1, "line_no", 'N', 5, 1},
      {&kCurrent, "crmkind", 3, 3, "bkindno", 'C', 40, 0},
      {&kCurrent, "crskind", 4, 4, "mkindno", 'C', 40, 0},
      {&kCurrent, "wkway", 9, 9, "wksos", 'M', 4, 0},
      {&kCurrent, "sendtype", 2, 2, "sendtype", 'C', 40, 0},
      {&kCurrent, "seqno1", 2, 2, "qzctmno", 'C', 10, 0},
      {&kCurrent, "serseqno", 1, 1, "seqno", 'C', 10, 0},
      {&kCurrent, "phrase", 2, 1, "phraseno", 'C', 5, 0},
      // The password hash and the blank password of a rights row.
      {&kCurrent, "usermark", 19, 3, "logid", 'C', 100, 0},
      {&kCurrent, "usermark", 19, 19, "dtgmark", 'I', 4, 0},
      {&kCurrent, "useritem", 18, 2, "logid", 'C', 20, 0},
      {&kCurrent, "useritem", 18, 14, "ok9", 'L', 1, 0},
      {&kCurrent, "dtg", 19, 1, "dtgno", 'C', 20, 0},
      {&kCurrent, "dtg", 19, 18, "dtgno15", 'C', 20, 0},
      {&kCurrent, "dtg", 19, 19, "dtglist", 'M', 4, 0},
      // The earlier layout's differences.
      {&kEarlier, "qzcrm", 53, 53, "etime", 'T', 8, 0},
      {&kEarlier, "qzctm", 126, 29, "cphoto", 'C', 40, 0},
      {&kEarlier, "qzctm", 126, 51, "visitcycle", 'N', 3, 0},
      {&kEarlier, "qzctm", 126, 111, "cphoto2", 'C', 40, 0},
      {&kEarlier, "qzctm", 126, 117, "cphoto8", 'C', 40, 0},
      {&kEarlier, "qzctm", 126, 118, "desc", 'C', 100, 0},
      {&kEarlier, "qzctm", 126, 119, "desc2", 'C', 100, 0},
      {&kEarlier, "qzctm", 126, 126, "salesno", 'C', 10, 0},
      {&kEarlier, "crmkind", 2, 2, "mkindno", 'C', 40, 0},
      {&kEarlier, "crskind", 2, 2, "skindno", 'C', 40, 0},
      {&kEarlier, "seqno1", 1, 1, "qzcrmno", 'C', 10, 0},
      {&kEarlier, "usermark", 16, 3, "logid", 'C', 100, 0},
      {&kEarlier, "usermark", 16, 16, "umark3", 'N', 1, 0},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout->label) + " " + c.table + "." + c.field);
    const TableDef& t = tableOf(c.layout->catalog(), c.table);
    // Stops the test on a wrong count, since positions in a table of another length would only
    // give misleading mismatches further down.
    ASSERT_EQ(t.fields.size(), c.count);
    // Rows count positions from 1 and the vector from 0, so position 19 of `qzcrm` reads index 18,
    // `remark`.
    const FieldDef& f = t.fields.at(c.position - 1);
    EXPECT_EQ(f.name, c.field);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.decimals, c.decimals);
  }

  // The earlier tables are the current ones field for field where the
  // earlier layout has nothing of its own, and a prefix of them where it is
  // shorter.
  for (const TableDef& earlier : qzEarlierCatalog().tables) {
    SCOPED_TRACE(std::string(earlier.name));
    const TableDef& now = tableOf(qzCatalog(), earlier.name);
    ASSERT_LE(earlier.fields.size(), now.fields.size());
    for (size_t i = 0; i < earlier.fields.size(); ++i) {
      const FieldDef& a = earlier.fields[i];
      const FieldDef& b = now.fields[i];
      bool differs = a.name != b.name || a.type != b.type || a.width != b.width ||
                     a.decimals != b.decimals;
      // The names are those of the earlier side, so the renamed field is listed as `desc` and not
      // as `desc1`; `desc2` is the same in both and stays unlisted. The comparison works both
      // ways: an unlisted difference fails, and so does a listed field that has become equal.
      // Changing a photo width in one layout to match the other therefore means changing this
      // condition.
      bool listed = earlier.name == "qzctm" &&
                    (a.name.starts_with("cphoto") || a.name == "visitcycle" || a.name == "desc");
      EXPECT_EQ(differs, listed) << a.name;
    }
    ASSERT_EQ(earlier.tags.size(), now.tags.size());
    // Compares name and expression but leaves out the `primary` flag, which differs by design for
    // `qzcrmn`.
    for (size_t i = 0; i < now.tags.size(); ++i) {
      EXPECT_EQ(earlier.tags[i].name, now.tags[i].name);
      EXPECT_EQ(earlier.tags[i].expression, now.tags[i].expression);
    }
  }
}

// Renders a filter in its stored order, for example `tradedate == ?pkeyvalue AND closemk == '2`.
// The mark before the operand shows its kind; a literal gets an opening quote and no closing one,
// and the expected rows are written the same way. Operators other than equal and greater-or-equal
// print as ` ? `, so they cannot pass for one of those two.
std::string filterText(const kv::ViewSpec& v) {
  std::string out;
  for (const kv::FilterTerm& t : v.filter) {
    if (!out.empty()) out += " AND ";
    out += std::string(t.field);
    out += t.op == kv::CompareOp::kEq ? " == " : t.op == kv::CompareOp::kGe ? " >= " : " ? ";
    out += t.kind == kv::OperandKind::kParameter    ? "?"
           : t.kind == kv::OperandKind::kCursorField ? "@"
                                                    : "'";
    out += std::string(t.text);
  }
  return out;
}

// Gives an empty string for an empty list, which is how the rows write a view without keys.
std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view n : names) out += (out.empty() ? "" : ",") + std::string(n);
  return out;
}

// One row describes a view after it has been resolved: `fields`, `first` and `updatable` come from
// the output of `viewFields`, while `filter`, `order` and `keys` come straight from the
// `ViewSpec`.
struct ViewCase {
  const Layout* layout;
  const char* view;
  size_t fields;           // output fields
  const char* first;       // the first output field
  const char* filter;      // "field op operand", ? parameter, @ cursor field, ' literal
  const char* order;
  const char* keys;
  const char* updatable;   // "all", "none" or the one field marked updatable
};

// The selections of the views that are not plain edit views of every field,
// with the resolved field counts and updatable marks.
TEST(QzCatalogTest, ViewSelectionsAsDefined) {
  const ViewCase cases[] = {
      {&kCurrent, "supkind_v", 3, "line_no", "", "line_no", "line_no", "all"},
      {&kCurrent, "ctmarea_v", 3, "line_no", "", "line_no", "areano", "all"},
      {&kCurrent, "wkway_sv", 9, "wayno", "wayno >= ?pkeyvalue", "wayno", "", "none"},
      {&kCurrent, "qzcrm_v", 60, "tradeno", "", "tradeno", "tradeno", "all"},
      {&kCurrent, "qzcitem_v", 29, "tradeno", "tradeno == @qzcrm_v.tradeno", "tradeno,line_no",
       "tradeno,line_no", "all"},
      {&kCurrent, "qzcrm_sv", 60, "tradeno", "tradeno >= ?pkeyvalue", "tradeno", "", "all"},
      {&kCurrent, "qzctm_sv", 128, "ctmno", "ctmno >= ?pkeyvalue", "ctmno", "", "dtgno"},
      {&kCurrent, "crbkind_sv", 2, "bkindno", "bkindno >= ?pkeyvalue", "bkindno", "", "all"},
      {&kCurrent, "crmkind_sv", 3, "line_no", "mkindno >= ?pkeyvalue", "bkindno,mkindno", "",
       "all"},
      {&kCurrent, "crskind_sv", 4, "line_no", "skindno >= ?pkeyvalue", "bkindno,mkindno,skindno",
       "", "all"},
      {&kCurrent, "supkind_sv", 2, "supkindno", "supkindno >= ?pkeyvalue", "supkindno", "", "all"},
      {&kCurrent, "ctmgrade_sv", 2, "gradeno", "gradeno >= ?pkeyvalue", "gradeno", "", "all"},
      {&kCurrent, "qzcrm_tv", 59, "tradeno", "tradedate == ?pkeyvalue AND closemk == '2",
       "tradetime,tradeno", "", "all"},
      {&kCurrent, "phrase_v", 2, "phraseno", "", "phrasename", "phrasename", "all"},
      {&kCurrent, "phrase_sv", 2, "phraseno", "", "phrasename", "", "none"},
      {&kCurrent, "useritem_v", 18, "logno", "logno == @usermark_v.logno", "logno", "logno,funno",
       "all"},
      {&kCurrent, "usermark_sv", 16, "logno", "logno >= ?pkeyvalue", "logno", "", "none"},
      {&kCurrent, "usermark_v", 19, "logno", "", "logno", "logno", "all"},
      {&kCurrent, "dtg_sv", 19, "dtgno", "dtgno >= ?pkeyvalue", "dtgno", "", "all"},
      {&kEarlier, "qzcrm_v", 53, "tradeno", "", "tradeno", "tradeno", "all"},
      {&kEarlier, "qzcrm_sv", 53, "tradeno", "tradeno >= ?pkeyvalue", "tradeno", "", "all"},
      {&kEarlier, "qzcrm_tv", 53, "tradeno", "tradedate == ?pkeyvalue AND pmark == '1",
       "tradetime,tradeno", "", "all"},
      {&kEarlier, "qzctm_sv", 125, "ctmno", "ctmno >= ?pkeyvalue", "ctmno", "", "none"},
      {&kEarlier, "crmkind_v", 2, "line_no", "", "line_no", "line_no", "all"},
      {&kEarlier, "crskind_v", 2, "line_no", "", "line_no", "line_no", "all"},
      {&kEarlier, "crmkind_sv", 2, "mkindno", "mkindno >= ?pkeyvalue", "mkindno", "", "all"},
      {&kEarlier, "crskind_sv", 2, "skindno", "skindno >= ?pkeyvalue", "skindno", "", "none"},
      {&kEarlier, "usermark_sv", 16, "logno", "logno >= ?pkeyvalue", "logno", "", "all"},
      {&kEarlier, "usermark_v", 16, "logno", "", "logno", "logno", "all"},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout->label) + " " + c.view);
    const DatabaseDef& db = c.layout->catalog();
    const kv::ViewSpec& v = viewOf(db, c.view);
    std::vector<ViewFieldDef> out = outputOf(db, c.view);
    // Must stop the test on a mismatch; the expected counts are all above zero, so `front()` below
    // is never called on an empty vector.
    ASSERT_EQ(out.size(), c.fields);
    EXPECT_EQ(out.front().field->name, c.first);
    EXPECT_EQ(filterText(v), c.filter);
    EXPECT_EQ(joined(v.order), c.order);
    EXPECT_EQ(joined(v.keyFields), c.keys);
    std::string updatable = "all";
    // Counts the updatable fields and turns the count into the word used in the rows. With 1 of
    // 128 marked, as in the current `qzctm_sv`, the result is that field's name, `dtgno`. Any
    // other partial number gives `some`, which no row expects, so such a view fails. The initial
    // `all` survives only when every field is marked and there is more than one.
    size_t marked = 0;
    for (const ViewFieldDef& f : out) marked += f.updatable;
    if (marked == 0) updatable = "none";
    if (marked == 1)
      for (const ViewFieldDef& f : out)
        if (f.updatable) updatable = f.field->name;
    if (marked > 1 && marked < out.size()) updatable = "some";
    EXPECT_EQ(updatable, c.updatable);
    std::vector<std::string> keyed;
    for (const ViewFieldDef& f : out)
      if (f.keyField) keyed.emplace_back(f.field->name);
    // The spec's key list has been compared above; this shows that resolving the view marked as
    // many output fields as there are keys, two in the case of `qzcitem_v`.
    EXPECT_EQ(keyed.size(), v.keyFields.size());
  }

  // What the day boards and the earlier customer lookup leave out.
  for (const ViewFieldDef& f : outputOf(qzCatalog(), "qzcrm_tv"))
    EXPECT_NE(f.field->name, "costamo");
  // Read together with the row above: the view has 125 fields over a table of 126, and `salesno`
  // is the one missing. The current `qzcrm_tv` follows the same pattern with 59 of 60 and
  // `costamo`.
  for (const ViewFieldDef& f : outputOf(qzEarlierCatalog(), "qzctm_sv"))
    EXPECT_NE(f.field->name, "salesno");

  // The views the two layouts share unchanged.
  for (const char* same : {"supkind_v", "crbkind_v", "wkway_sv", "ctmsource_v", "sktype_v",
                           "ctmgrade_v", "payment_v", "sendtype_v", "sectype_v", "wkcond_v",
                           "job_v", "posin_v", "ctmarea_v", "gtype_v", "qzcitem_v", "crbkind_sv",
                           "supkind_sv", "ctmgrade_sv", "phrase_v", "phrase_sv", "useritem_v"}) {
    // These 21 views and the ten `kEarlier` rows above make up the 31 views of the earlier layout.
    // A view that starts to differ between the layouts has to leave this list and get a row of its
    // own for each layout.
    SCOPED_TRACE(same);
    std::vector<ViewFieldDef> a = outputOf(qzCatalog(), same);
    std::vector<ViewFieldDef> b = outputOf(qzEarlierCatalog(), same);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      // The update name contains the base table and the field name, so this one comparison also
      // covers the field order and the table behind the view.
      EXPECT_EQ(a[i].updateName, b[i].updateName);
      EXPECT_EQ(a[i].dataType, b[i].dataType);
      EXPECT_EQ(a[i].updatable, b[i].updatable);
      EXPECT_EQ(a[i].keyField, b[i].keyField);
    }
    EXPECT_EQ(filterText(viewOf(qzCatalog(), same)), filterText(viewOf(qzEarlierCatalog(), same)));
    EXPECT_EQ(joined(viewOf(qzCatalog(), same).order),
              joined(viewOf(qzEarlierCatalog(), same).order));
  }
}

// Compares the complete stored shape of a field, name included, so a renamed field counts as
// different even when its type and width agree.
bool sameField(const FieldDef& a, const FieldDef& b) {
  return a.name == b.name && a.type == b.type && a.width == b.width && a.decimals == b.decimals;
}

// The ticket tables follow the delivery documents of the inventory database,
// and the codes both databases hold have the same width in each.
TEST(QzCatalogTest, TicketTablesFollowTheDeliveryLayout) {
  const DatabaseDef& qz = qzCatalog();
  const DatabaseDef& yq = yqCatalog();
  struct Follow {
    const char* qzTable;
    const char* yqTable;
    size_t count;
    std::set<std::string> wider;  // fields that differ, as listed
  } follows[] = {
      {"qzcrm", "outp", 31, {"remark", "payment"}},
      {"qzcitem", "opitem", 29, {"line_no", "rem"}},
  };
  for (const Follow& f : follows) {
    SCOPED_TRACE(f.qzTable);
    const TableDef& a = tableOf(qz, f.qzTable);
    const TableDef& b = tableOf(yq, f.yqTable);
    // The `yq` table may go on after the shared part, so only a minimum is asked of it; just the
    // first `count` fields are compared.
    ASSERT_GE(b.fields.size(), f.count);
    for (size_t i = 0; i < f.count; ++i) {
      EXPECT_EQ(a.fields[i].name, b.fields[i].name) << i + 1;
      // Names must agree at each position, listed or not. A field in `wider` must really differ in
      // type, width or decimals, so an entry that no longer applies fails as well.
      bool listed = f.wider.count(std::string(a.fields[i].name)) == 1;
      EXPECT_EQ(!sameField(a.fields[i], b.fields[i]), listed) << a.fields[i].name;
    }
  }
  // Index 18 is position 19, `remark`. The loop above only shows that the two sides differ; these
  // four lines fix the value on the `yq` side.
  EXPECT_EQ(tableOf(yq, "outp").fields[18].width, 50);  // `remark` 100 in `qzcrm`
  EXPECT_EQ(tableOf(yq, "outp").fields[29].width, 30);  // `payment` 40 in `qzcrm`
  EXPECT_EQ(tableOf(yq, "opitem").fields[3].decimals, 0);  // `line_no` 5.1 in `qzcitem`
  EXPECT_EQ(tableOf(yq, "opitem").fields[19].width, 20);   // `rem` 60 in `qzcitem`

  struct Shared {
    const char* qzTable;
    const char* yqTable;
    const char* field;
  } shared[] = {
      {"qzctm", "ctm", "ctmno"},      {"qzcrm", "salc", "salcno"},
      {"qzcrm", "sales", "salesno"},  {"qzctm", "sales", "salesno"},
      {"usermark", "sales", "salesno"}, {"qzcitem", "goods", "goodno"},
  };
  // Looks the fields up by name, as the shared codes need not stand at the same position in both
  // tables.
  for (const Shared& s : shared) {
    SCOPED_TRACE(std::string(s.qzTable) + "." + s.field);
    const FieldDef* a = findField(tableOf(qz, s.qzTable), s.field);
    const FieldDef* b = findField(tableOf(yq, s.yqTable), s.field);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(sameField(*a, *b));
  }
}

// The `DataType` text of each field type, as a view's field carries it.
TEST(QzCatalogTest, DataTypeTexts) {
  struct Case {
    FieldDef field;
    const char* text;
  } cases[] = {
      {{"a", 'C', 10}, "C(10)"}, {{"a", 'C', 100}, "C(100)"}, {{"a", 'N', 6, 1}, "N(6,1)"},
      {{"a", 'N', 14, 3}, "N(14,3)"}, {{"a", 'N', 1, 0}, "N(1)"}, {{"a", 'N', 10, 0}, "N(10)"},
      {{"a", 'D', 8}, "D"}, {{"a", 'T', 8}, "T"}, {{"a", 'L', 1}, "L"}, {{"a", 'M', 4}, "M"},
      {{"a", 'I', 4}, "I"},
  };
  // Decimals appear in the text only when they are not zero: `N(6,1)`, but `N(10)`. Dates, times,
  // logicals, memos and integers carry no width, since it is fixed by the type.
  for (const Case& c : cases) EXPECT_EQ(dataTypeText(c.field), c.text) << c.text;

  // The user views follow the widened password field.
  for (const char* view : {"usermark_v", "usermark_sv"})
    for (const Layout& layout : kLayouts)
      EXPECT_EQ(outputOf(layout.catalog(), view).at(2).dataType, "C(100)") << view;
  // Index 50 is the 51st output field, `visitcycle`. The position is the same as in the table
  // because the field this view leaves out, `salesno`, comes last.
  EXPECT_EQ(outputOf(qzEarlierCatalog(), "qzctm_sv").at(50).dataType, "N(3)");

  // A view naming a field its table does not hold, or a missing table, is
  // refused with the names in the message.
  kv::ViewSpec wrongField = viewOf(qzEarlierCatalog(), "crmkind_v");
  // Changes a local copy of the spec, so the shared catalogue stays as it was. `bkindno` is a
  // field of `crmkind` in the current layout only, which makes it an unknown name for the earlier
  // one.
  wrongField.fields = {{"bkindno"}};
  auto r = viewFields(qzEarlierCatalog(), wrongField);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().code(), kv::Code::kNotFound);
  EXPECT_NE(r.status().message().find("bkindno"), std::string::npos);
  // The view is taken from the current catalogue because the earlier one has no `dtg_sv`, and
  // `viewOf` would throw before `viewFields` was reached. Resolving it against the earlier
  // catalogue then meets the missing `dtg` table.
  EXPECT_FALSE(viewFields(qzEarlierCatalog(), viewOf(qzCatalog(), "dtg_sv")).ok());
}

}  // namespace
}  // namespace kv::schema
