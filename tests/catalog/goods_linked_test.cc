// Goods in an installation linked to the sibling inventory product: the
// installation has no inventory database of its own, and the goods form,
// opened as the menu opens it in an environment where nothing is open yet,
// edits the sibling's own goods table in its folder.  That table has fields
// this system does not know.  After an add, an edit that moves a row's name
// key and a delete made through the form's command bar, independent readers
// (python3-dbfread and the Perl XBase module's index_dump) check that the
// unknown fields kept their bytes, that a new row's unknown fields are
// blank, that an unknown memo is intact, and that every tag of the
// structural index lists every row in key order, as a reindex makes it.
#include <unistd.h>

#include <gtest/gtest.h>
#include <QAbstractItemModel>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "catalog/catalog.h"
#include "catalog/goods_form.h"
#include "catalog/goods_logic.h"
#include "catalog/list_editor_form.h"
#include "engine/big5.h"
#include "engine/cdx.h"
#include "engine/date.h"
#include "engine/dbc.h"
#include "engine/decimal.h"
#include "engine/os_file.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/xbrowse.h"
#include "schema/builder.h"
#include "schema/catalog.h"
#include "schema/install.h"
#include "shell/form_registry.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/search_path.h"

namespace kv::catalog {
namespace {

namespace fs = std::filesystem;
using framework::BarButton;

void ensureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "catalog_goods_linked_test";
  static char* argv[] = {name, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The sibling product's goods table: every field this system knows, with a
// field of its own between ours and three more at the end.
constexpr const char* kMiddle = "erpcolor";  // C(8), placed after `spec`

schema::DatabaseDef siblingInventory() {
  schema::DatabaseDef db = schema::yqCatalog();
  for (schema::TableDef& t : db.tables) {
    if (t.name != "goods") continue;
    auto spec = std::find_if(t.fields.begin(), t.fields.end(),
                             [](const schema::FieldDef& f) { return f.name == "spec"; });
    t.fields.insert(spec + 1, schema::FieldDef{kMiddle, 'C', 8});
    t.fields.push_back({"erplevel", 'N', 8, 2});
    t.fields.push_back({"erpsince", 'D', 8});
    t.fields.push_back({"erpnote", 'M', 4});
    // Tags of the sibling's own beside ours, over unknown fields too.
    t.tags.push_back({"erpcn", "erpcolor+goodno"});
    t.tags.push_back({"erpkn", "kindno+goodname"});
    t.tags.push_back({"erpsd", "DTOS(erpsince)+goodno"});
    t.tags.push_back({"erplv", "erplevel"});
  }
  return db;
}

// One row of the goods table file as the independent reader sees it: the
// delete mark, each field's stored bytes, and for a live row the text of
// each memo field.
struct StoredRow {
  bool deleted = false;
  std::map<std::string, std::string> bytes;
  std::map<std::string, std::string> memo;
};

// Reads GOODS.DBF with /usr/bin/python3: the record layout from the file's
// own header (record numbers, delete marks, field bytes) and the memo texts
// through dbfread (live rows, in file order).  The script is written beside
// the table's folder.
std::map<uint32_t, StoredRow> readGoods(const std::string& dbf) {
  const std::string script = R"(
import sys, struct
from dbfread import DBF
path = sys.argv[1]
data = open(path, 'rb').read()
count, header, reclen = struct.unpack('<IHH', data[4:12])
fields = []
pos, off = 32, 1
while data[pos] != 0x0D:
    name = data[pos:pos + 11].split(b'\0')[0].decode('ascii').lower()
    ftype = chr(data[pos + 11])
    length = data[pos + 16]
    fields.append((name, ftype, off, length))
    off += length
    pos += 32
memos = [n for (n, t, o, l) in fields if t == 'M']
live = iter(DBF(path, encoding='latin-1', lowernames=True))
for r in range(count):
    rec = data[header + r * reclen: header + (r + 1) * reclen]
    deleted = rec[0:1] == b'*'
    parts = ['%d %d' % (r + 1, 1 if deleted else 0)]
    parts += ['%s=%s' % (n, rec[o:o + l].hex()) for (n, t, o, l) in fields]
    if not deleted:
        row = next(live)
        parts += ['%s@=%s' % (n, (row[n] or '').encode('latin-1').hex()) for n in memos]
    print(' '.join(parts))
)";
  const std::string file = (fs::path(dbf).parent_path().parent_path() / "read_goods.py").string();
  std::ofstream(file) << script;
  std::istringstream out(run("/usr/bin/python3 '" + file + "' '" + dbf + "' 2>&1"));
  std::map<uint32_t, StoredRow> rows;
  std::string line;
  while (std::getline(out, line)) {
    std::istringstream words(line);
    uint32_t recno = 0;
    int deleted = 0;
    if (!(words >> recno >> deleted)) {
      ADD_FAILURE() << "reader: " << line;
      continue;
    }
    StoredRow& row = rows[recno];
    row.deleted = deleted != 0;
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      if (eq > 0 && word[eq - 1] == '@')
        row.memo[word.substr(0, eq - 1)] = unhex(word.substr(eq + 1));
      else
        row.bytes[word.substr(0, eq)] = unhex(word.substr(eq + 1));
    }
  }
  return rows;
}

struct IndexEntry {
  std::string key;  // trimmed of trailing blanks; a number as numberKey writes it
  uint32_t recno;
  bool operator==(const IndexEntry& o) const { return key == o.key && recno == o.recno; }
};

std::ostream& operator<<(std::ostream& os, const IndexEntry& e) {
  return os << "(" << e.key << ", " << e.recno << ")";
}

// The tags of the sibling's goods table: a character tag by the fields whose
// stored bytes make its key (DTOS of a stored date is its bytes), or a tag on
// one numeric field.
struct TagCase {
  const char* tag;
  std::vector<const char*> fields;
  bool numeric = false;
};
const std::vector<TagCase> kGoodsTags = {{"GOODN", {"goodno"}},
                                         {"GOODNA", {"goodname"}},
                                         {"ERPCN", {"erpcolor", "goodno"}},
                                         {"ERPKN", {"kindno", "goodname"}},
                                         {"ERPSD", {"erpsince", "goodno"}},
                                         {"ERPLV", {"erplevel"}, true}};

// A numeric key as text both sides agree on.
std::string numberKey(const std::string& text) {
  const std::string t = text::trim(text);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", t.empty() ? 0.0 : std::stod(t));
  return buf;
}

// What a tag holds: an entry for every record (the structural index keeps
// the entries of rows marked deleted), in the order of the stored key bytes
// (of the number for a numeric tag), equal keys by record number.
std::vector<IndexEntry> expectedEntries(const std::map<uint32_t, StoredRow>& rows,
                                        const TagCase& tag) {
  std::vector<IndexEntry> out;
  for (const auto& [recno, row] : rows) {
    std::string key;
    for (const char* f : tag.fields) key += row.bytes.at(f);
    out.push_back({tag.numeric ? numberKey(key) : rtrim(key), recno});
  }
  std::stable_sort(out.begin(), out.end(), [&](const IndexEntry& a, const IndexEntry& b) {
    if (tag.numeric) return std::stod(a.key) < std::stod(b.key);
    return a.key < b.key;
  });
  return out;
}

// index_dump prints one "key recno" line per entry, in the tag's order.
std::vector<IndexEntry> indexDump(const std::string& cdx, const TagCase& tag) {
  std::istringstream out(run(std::string("index_dump --type=") + (tag.numeric ? "num" : "char") +
                             " '" + cdx + "' " + tag.tag + " 2>&1"));
  std::vector<IndexEntry> entries;
  std::string line;
  while (std::getline(out, line)) {
    const size_t sp = line.find_last_of(' ');
    if (sp == std::string::npos ||
        line.find_first_not_of("0123456789", sp + 1) != std::string::npos) {
      ADD_FAILURE() << "index_dump: " << line;
      continue;
    }
    const std::string key = line.substr(0, sp);
    entries.push_back({tag.numeric ? numberKey(key) : rtrim(key),
                       static_cast<uint32_t>(std::stoul(line.substr(sp + 1)))});
  }
  return entries;
}

// Runs `act` on the modal window of type W once the registry has opened it;
// a window that `act` leaves open is closed.
template <class W>
void onModal(std::function<void(W&)> act) {
  QTimer::singleShot(0, [act] {
    auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!w) {
      ADD_FAILURE() << "the window did not open";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    act(*w);
    if (w->isVisible()) w->done(0);
  });
}

// The same on the goods form, which `act` must close itself.
void onGoodsForm(std::function<void(goodsform&)> act) {
  onModal<goodsform>([act](goodsform& f) {
    act(f);
    EXPECT_FALSE(f.isVisible()) << "the goods form was left open";
  });
}

// <root>/crm: the linked installation, laid out without an inventory
// database; <root>/erp: the sibling product's folder with its YQ, whose
// goods table the sibling filled.  The run's settings link the two by a
// folder relative to the start folder, in the stored form with "\".
class LinkedInstallation {
 public:
  // `linkSetting`: positions 247.. as stored; `lowerCaseFiles`: the sibling's
  // files carry lower-case names, as a product on another system may write them.
  LinkedInstallation(int n, const std::string& linkSetting, bool lowerCaseFiles)
      : lower_(lowerCaseFiles) {
    const char* tmp = std::getenv("KV_TEST_TMP");
    root_ = std::string(tmp ? tmp : "/tmp") + "/catalog/goods_linked_" +
            std::to_string(::getpid()) + "_" + std::to_string(n);
    fs::remove_all(root_);
    fs::create_directories(sibling());
    schema::BuildOptions build;
    build.updFolder = root_ + "/upd";
    fs::create_directories(build.updFolder);
    if (Status st = schema::buildDatabase(siblingInventory(), sibling(), build); !st.ok())
      throw std::runtime_error("sibling: " + st.message());
    if (lower_)
      for (const fs::directory_entry& e : fs::directory_iterator(sibling()))
        fs::rename(e.path(), e.path().parent_path() / text::lower(e.path().filename().string()));
    schema::InstallOptions install;
    install.buildInventory = false;
    if (Status st = schema::layOutInstallation(start(), install); !st.ok())
      throw std::runtime_error("layout: " + st.message());

    ctx.normaliseMarks();
    ctx.messages = &messages;
    ctx.startFolder = start();
    ctx.tempFolder = start() + "/tmp";
    fs::create_directories(ctx.tempFolder);
    ctx.lockTryMs = 200;
    ctx._xToday = *Date::fromYmd(2026, 12, 27);
    ctx.setmark(246, "1");
    ctx.setmark(247, text::pad(linkSetting, 30));
    ctx.searchPath = shell::searchPathFor(ctx, "");
  }
  // The folders stay for a look when the test failed.
  ~LinkedInstallation() {
    env.closeAll();
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  std::string start() const { return root_ + "/crm"; }
  std::string sibling() const { return root_ + "/erp"; }
  std::string siblingFile(const std::string& table, const std::string& ext) const {
    const std::string name = text::upper(table) + "." + ext;
    return sibling() + "/" + (lower_ ? text::lower(name) : name);
  }
  std::string goodsFile(const std::string& ext) const { return siblingFile("goods", ext); }
  std::string goodsDbf() const { return goodsFile("DBF"); }
  std::string goodsCdx() const { return goodsFile("CDX"); }
  std::string scratch() const { return root_ + "/reindexed"; }

  // A goods row written by the sibling product itself.
  struct SiblingItem {
    std::string goodno, goodname, desc2, erpcolor, erplevel;
    Date erpsince;
    std::string erpnote;
    // When given, the stored bytes of `erplevel` as the sibling wrote them
    // (another program's spelling of a number: leading zeros).
    std::string rawLevel = {};
  };
  void addSiblingItems(const std::vector<SiblingItem>& items) {
    auto t = Table::open(goodsDbf(), Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    for (const SiblingItem& it : items) {
      std::string rec = (*t)->blankRecord();
      auto set = [&](const char* field, const Value& v) {
        Status st = (*t)->set(rec, field, v);
        ASSERT_TRUE(st.ok()) << field << ": " << st.message();
      };
      set("goodno", Value::text(it.goodno));
      set("goodname", Value::text(it.goodname));
      set("desc2", Value::text(it.desc2));
      set("listprice", Value::decimal(*Decimal::parse("10")));
      set("erpcolor", Value::text(it.erpcolor));
      set("erplevel", Value::decimal(*Decimal::parse(it.erplevel)));
      set("erpsince", Value::date(it.erpsince));
      set("erpnote", Value::text(it.erpnote));
      if (!it.rawLevel.empty()) {
        const FieldInfo& f =
            (*t)->layout().fields[static_cast<size_t>((*t)->fieldIndex("erplevel"))];
        ASSERT_EQ(it.rawLevel.size(), f.length);
        rec.replace(f.offset, f.length, it.rawLevel);
      }
      ASSERT_TRUE((*t)->append(rec).ok());
    }
    ASSERT_TRUE((*t)->close().ok());
  }

  // Goods categories of the sibling's `kind`, in stored order.
  void addSiblingKinds(const std::vector<std::string>& kinds) {
    auto t = Table::open(siblingFile("kind", "DBF"), Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    for (const std::string& k : kinds) {
      std::string rec = (*t)->blankRecord();
      ASSERT_TRUE((*t)->set(rec, "kindno", Value::text(k)).ok());
      ASSERT_TRUE((*t)->append(rec).ok());
    }
    ASSERT_TRUE((*t)->close().ok());
  }

  Environment env;  // the run's environment: nothing open until a form opens it
  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;

 private:
  std::string root_;
  bool lower_;
};

std::string b5(const char* utf8) { return big5::fromUtf8(utf8); }

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The table file's header with the two stretches that a write may change
// blanked out: the date of the last change (bytes 1-3) and the record count
// (bytes 4-7).  What is left is the table's description: field descriptors
// (those we do not know too), flags, code page and the container's name.
std::string tableDescription(const std::string& dbf) {
  std::string bytes = fileBytes(dbf);
  if (bytes.size() < 32) return bytes;
  const size_t headerLength =
      static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  std::string header = bytes.substr(0, headerLength);
  header.replace(1, 7, std::string(7, '\0'));
  return header;
}

// Fills the sibling's goods, then deletes, edits and adds an item through the
// goods form's command bar, and checks the stored table and its index.
void editTheSiblingsGoods(LinkedInstallation& in) {
  ASSERT_FALSE(kv::resolveExisting(in.sibling() + "/YQ.DBC").empty());
  ASSERT_FALSE(fs::exists(in.start() + "/data/YQ.DBC"));
  ASSERT_FALSE(fs::exists(in.start() + "/data/GOODS.DBF"));
  ASSERT_TRUE(fs::exists(in.start() + "/data/QZ.DBC"));

  const std::string longNote =
      std::string(150, 'x') + "\r\n" + b5("第二行備註") + std::string(300, 'y');
  in.addSiblingItems({
      {"S300", "Toner", "toner cartridge", "RED", "12.50", *Date::fromYmd(2019, 4, 1),
       "reorder at 5\r\nline two", "00012.50"},
      {"S100", "Ink", "", "BLUE", "-3.25", *Date::fromYmd(2020, 1, 15), b5("供應商備註")},
      {"S200", "Blank paper", "A4", "WHITE", "7", *Date::fromYmd(2021, 12, 31), "keep me",
       "00007.00"},
      {"S400", b5("面膜"), b5("保濕"), "GREEN", "0.01", *Date::fromYmd(2018, 6, 30), longNote},
      {"S050", "Cable", "", "BLACK", "99999.99", *Date::fromYmd(2017, 2, 28), "to be deleted"},
  });
  in.addSiblingKinds({"SKIN", "HAIR"});
  const std::map<uint32_t, StoredRow> before = readGoods(in.goodsDbf());
  ASSERT_EQ(before.size(), 5u);
  ASSERT_EQ(before.at(3).bytes.at("erplevel"), "00007.00");
  ASSERT_EQ(before.at(4).memo.at("erpnote"), longNote);
  const std::string description = tableDescription(in.goodsDbf());
  std::map<std::string, std::string> container;
  for (const char* ext : {"DBC", "DCT", "DCX"})
    container[ext] = fileBytes(in.siblingFile("yq", ext));

  // The goods master as the menu opens it (2, 2), through the registry, over
  // the run's empty environment.
  shell::FormRegistry forms;
  registerGoodsForms(forms, &in.env);
  std::vector<std::string> shownFirst;
  onGoodsForm([&](goodsform& f) {
    auto* bar = f.findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"));
    ASSERT_NE(bar, nullptr);
    framework::lookupbox* key =
        f.findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text();
    auto name = [&] { return f.findChild<framework::stextbox*>(QStringLiteral("goodname")); };
    auto shown = [&] { return rtrim(key->text().toStdString()); };
    shownFirst.push_back(shown());
    shownFirst.push_back(rtrim(name()->text().toStdString()));
    auto* kind = f.findChild<framework::combo*>(QStringLiteral("Combo1"));
    ASSERT_NE(kind, nullptr);
    for (int i = 0; i < kind->count(); ++i) shownFirst.push_back(kind->itemText(i).toStdString());

    // Delete the first item in goods-number order, S050.
    in.messages.answer(shell::kYes);  // "是否確定刪除?"
    bar->button(BarButton::kDelete)->click();
    EXPECT_EQ(shown(), "S100");

    // Edit S200: its name moves from the middle of the name order to its
    // end, and its category from none to the second one.
    f.goodsQuery = [] { return std::string("S200"); };
    bar->button(BarButton::kSearch)->click();
    ASSERT_EQ(shown(), "S200");
    bar->button(BarButton::kEdit)->click();
    ASSERT_EQ(f.pcondflag(), framework::kEditing);
    name()->setUserText(QStringLiteral("Zeta paper"));
    kind->setCurrentIndex(1);
    emit kind->activated(1);
    in.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
    bar->button(BarButton::kSave)->click();
    EXPECT_EQ(f.pcondflag(), framework::kBrowsing);

    // Add S250, "Adhesive": first in the name order.
    bar->button(BarButton::kNew)->click();
    ASSERT_EQ(f.pcondflag(), framework::kAdding);
    key->setValue("S250");
    ASSERT_TRUE(key->checkOnLeave());
    name()->setUserText(QStringLiteral("Adhesive"));
    in.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
    bar->button(BarButton::kSave)->click();
    EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
    bar->button(BarButton::kClose)->click();
  });
  ASSERT_TRUE(forms.open("goods", in.ctx, {"2", "2"}));
  // The first item and the categories of the sibling's tables.
  EXPECT_EQ(shownFirst, (std::vector<std::string>{"S050", "Cable", "SKIN", "HAIR"}));
  for (const std::string& line : in.messages.lines())
    EXPECT_TRUE(line.empty() || (line[0] != 'W' && line[0] != 'S')) << line;

  // The form opened the sibling's YQ and made no inventory database here.
  const Database* yq = in.env.database("YQ");
  ASSERT_NE(yq, nullptr);
  EXPECT_EQ(fs::canonical(yq->folder()), fs::canonical(in.sibling()));
  EXPECT_FALSE(fs::exists(in.start() + "/data/YQ.DBC"));
  EXPECT_FALSE(fs::exists(in.start() + "/data/GOODS.DBF"));
  in.env.closeAll();

  // The sibling's container and the goods table's description are as the
  // sibling left them.
  for (const char* ext : {"DBC", "DCT", "DCX"})
    EXPECT_TRUE(fileBytes(in.siblingFile("yq", ext)) == container[ext]) << ext;
  EXPECT_EQ(hex(tableDescription(in.goodsDbf())), hex(description));

  const std::map<uint32_t, StoredRow> after = readGoods(in.goodsDbf());
  ASSERT_EQ(after.size(), 6u);
  struct Expect {
    uint32_t recno;
    const char* goodno;
    std::string goodname;
    const char* kindno;
    bool deleted;
  } expects[] = {{1, "S300", "Toner", "", false},          {2, "S100", "Ink", "", false},
                 {3, "S200", "Zeta paper", "HAIR", false}, {4, "S400", b5("面膜"), "", false},
                 {5, "S050", "Cable", "", true},           {6, "S250", "Adhesive", "", false}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.goodno);
    const StoredRow& row = after.at(e.recno);
    EXPECT_EQ(row.deleted, e.deleted);
    EXPECT_EQ(rtrim(row.bytes.at("goodno")), e.goodno);
    EXPECT_EQ(rtrim(row.bytes.at("goodname")), e.goodname);
    EXPECT_EQ(rtrim(row.bytes.at("kindno")), e.kindno);
  }
  // Rows that were there keep the bytes of the fields we do not know, and
  // of our own fields that the form did not change; the unknown memo of a
  // live row keeps its text.
  for (uint32_t recno = 1; recno <= 5; ++recno) {
    SCOPED_TRACE(recno);
    for (const auto& [field, bytes] : before.at(recno).bytes) {
      if (recno == 3 && (field == "goodname" || field == "kindno")) continue;
      EXPECT_EQ(hex(after.at(recno).bytes.at(field)), hex(bytes)) << field;
    }
    if (!after.at(recno).deleted) {
      EXPECT_EQ(after.at(recno).memo.at("erpnote"), before.at(recno).memo.at("erpnote"));
      EXPECT_EQ(after.at(recno).memo.at("desc2"), before.at(recno).memo.at("desc2"));
    }
  }
  // The new row's fields that we do not know are blank as the format has
  // them: blanks for text and date, blank or zero in the field's width and
  // decimals for a number, a zero block number (no memo) for a memo.
  const StoredRow& added = after.at(6);
  struct Blank {
    const char* field;
    std::vector<std::string> accepted;
  } blanks[] = {{"erpcolor", {std::string(8, ' ')}},
                {"erplevel", {std::string(8, ' '), "    0.00"}},
                {"erpsince", {std::string(8, ' ')}},
                {"erpnote", {std::string(4, '\0')}}};
  for (const Blank& b : blanks) {
    const std::string& stored = added.bytes.at(b.field);
    EXPECT_NE(std::find(b.accepted.begin(), b.accepted.end(), stored), b.accepted.end())
        << b.field << ": " << hex(stored);
  }
  EXPECT_EQ(added.memo.at("erpnote"), "");

  // Every tag lists every row in key order, as index_dump reads the file,
  // and the same as a reindex of a copy of the table makes.
  fs::create_directories(in.scratch());
  for (const char* ext : {"DBF", "FPT", "CDX"})
    fs::copy_file(in.goodsFile(ext), in.scratch() + "/GOODS." + ext,
                  fs::copy_options::overwrite_existing);
  {
    auto copy = Table::open(in.scratch() + "/GOODS.DBF", Table::Mode::kExclusive);
    ASSERT_TRUE(copy.ok()) << copy.status().message();
    ASSERT_TRUE((*copy)->reindex().ok());
    ASSERT_TRUE((*copy)->close().ok());
  }
  for (const TagCase& tag : kGoodsTags) {
    SCOPED_TRACE(tag.tag);
    const std::vector<IndexEntry> stored = indexDump(in.goodsCdx(), tag);
    EXPECT_EQ(stored, expectedEntries(after, tag));
    EXPECT_EQ(stored, indexDump(in.scratch() + "/GOODS.CDX", tag));
  }
}

TEST(GoodsLinked, TheFormEditsTheSiblingsGoodsKeepingItsFieldsAndIndex) {
  ensureApp();
  struct Case {
    const char* linkSetting;
    bool lowerCaseFiles;
  } cases[] = {{"..\\erp", false}, {"..\\ERP\\", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.linkSetting) + (c.lowerCaseFiles ? ", lower-case files" : ""));
    LinkedInstallation in(++n, c.linkSetting, c.lowerCaseFiles);
    editTheSiblingsGoods(in);
  }
}

// The sibling's index with a tag whose key this system cannot compute: the
// goods form says so and does not open, and the sibling's files stay as they
// were (an index we cannot keep current is never written to).
TEST(GoodsLinked, ASiblingTagWeCannotKeepIsRefusedAndNothingIsWritten) {
  ensureApp();
  LinkedInstallation in(3, "..\\erp", false);
  in.addSiblingItems({{"S100", "Ink", "", "BLUE", "1", *Date::fromYmd(2020, 1, 15), "note"},
                      {"S200", "paper", "", "WHITE", "2", *Date::fromYmd(2021, 1, 15), ""}});
  {
    auto cdx = CdxFile::open(in.goodsCdx());
    ASSERT_TRUE(cdx.ok()) << cdx.status().message();
    std::vector<CdxFile::TagSpec> specs;
    std::vector<CdxEntries> entries;
    for (size_t i = 0; i < (*cdx)->tags().size(); ++i) {
      const CdxFile::Tag& t = (*cdx)->tags()[i];
      specs.push_back({t.name, t.expression, t.keyLength, t.pad, t.options});
      auto dumped = (*cdx)->dump(static_cast<int>(i));
      ASSERT_TRUE(dumped.ok());
      entries.push_back(*dumped);
    }
    specs.push_back({"ERPUP", "UPPER(goodname)", 40, ' ', 0});
    CdxEntries upper{40};
    upper.add(text::pad("INK", 40), 1);
    upper.add(text::pad("PAPER", 40), 2);
    entries.push_back(upper);
    ASSERT_TRUE((*cdx)->beginWrite().ok());
    ASSERT_TRUE((*cdx)->rewrite(specs, entries).ok());
    ASSERT_TRUE((*cdx)->endWrite().ok());
  }
  std::map<std::string, std::string> before;
  for (const char* ext : {"DBF", "FPT", "CDX"}) before[ext] = fileBytes(in.goodsFile(ext));

  shell::FormRegistry forms;
  registerGoodsForms(forms, &in.env);
  // An empty form whose buttons do nothing is not shown.
  (void)forms.open("goods", in.ctx, {"2", "2"});
  QApplication::processEvents();
  EXPECT_EQ(forms.reference("goods"), nullptr);
  const std::vector<std::string> lines = in.messages.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().substr(0, 1), "W");
  EXPECT_NE(lines.front().find("UPPER(goodname)"), std::string::npos) << lines.front();
  in.env.closeAll();
  for (const char* ext : {"DBF", "FPT", "CDX"})
    EXPECT_TRUE(fileBytes(in.goodsFile(ext)) == before[ext]) << ext;
  EXPECT_FALSE(fs::exists(in.start() + "/data/YQ.DBC"));
}

// One run environment serves the goods form and the list editors: after the
// goods form opened the sibling's YQ, the category editor edits the
// sibling's `kind`, and an editor of a service list still opens the local QZ.
TEST(GoodsLinked, TheListEditorsShareTheRunsLinkedInventoryDatabase) {
  ensureApp();
  LinkedInstallation in(4, "..\\erp", false);
  in.addSiblingKinds({"SKIN", "HAIR"});
  shell::FormRegistry forms;
  registerGoodsForms(forms, &in.env);
  registerListEditors(forms, {&in.env, nullptr});
  onGoodsForm([](goodsform& f) {
    f.findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"))
        ->button(BarButton::kClose)
        ->click();
  });
  ASSERT_TRUE(forms.open("goods", in.ctx, {"2", "2"}));

  std::vector<std::string> shown;
  onModal<ListEditorForm>([&](ListEditorForm& kinds) {
    QAbstractItemModel* m = kinds.grid()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      shown.push_back(m->data(m->index(r, 1), Qt::DisplayRole).toString().trimmed().toStdString());
  });
  ASSERT_TRUE(forms.open("kind", in.ctx, {"2", "4"}));
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"HAIR", "SKIN"}));

  ASSERT_TRUE(forms.open("payment", in.ctx, {"3", "7"}));
  ASSERT_NE(forms.reference("payment"), nullptr);
  for (const std::string& line : in.messages.lines()) EXPECT_NE(line.substr(0, 1), "W") << line;
  const Database* qz = in.env.database("QZ");
  const Database* yq = in.env.database("YQ");
  ASSERT_TRUE(qz && yq);
  EXPECT_EQ(fs::canonical(qz->folder()), fs::canonical(in.start() + "/data"));
  EXPECT_EQ(fs::canonical(yq->folder()), fs::canonical(in.sibling()));
  forms.releaseAll();
  EXPECT_FALSE(fs::exists(in.start() + "/data/YQ.DBC"));
}

}  // namespace
}  // namespace kv::catalog
