/*
 * Builds a Big5 address text from picks in a tree of places held in memory. AddressTree reads the
 * rows of a table once, pads their keys and sorts them; AddressComposer lists the children of the
 * last picked node, hands them to the picker and cuts the fixed-width answer into name, key and
 * postal code. The picks build on each other: a county pick sets the parent for districts, a
 * district pick the parent for roads. The composer keeps a reference to the tree, so the tree must
 * outlive it.
 */
#include "customers/address_composer.h"

#include <algorithm>

#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/transaction.h"

namespace kv::customers {

namespace {

// These widths define the picker's 24-byte value (16 + 5 + 3) as well as the level table's fields;
// seekcity1Result and pick must agree on them.
constexpr size_t kNameWidth = 16;
constexpr size_t kSernoWidth = 5;
constexpr size_t kAreaWidth = 3;

}  // namespace

// Keys are padded to five so that children and hasChildren can compare them byte for byte: "12" is
// held as "12   ". The stable sort keeps rows with equal serno in the order they were given.
AddressTree::AddressTree(std::vector<std::pair<std::string, AddrNode>> rows) : rows_(std::move(rows)) {
  for (auto& [father, node] : rows_) {
    father = kv::text::pad(father, kSernoWidth);
    node.serno = kv::text::pad(node.serno, kSernoWidth);
  }
  std::stable_sort(rows_.begin(), rows_.end(),
                   [](const auto& a, const auto& b) { return kv::text::compare(a.second.serno, b.second.serno) < 0; });
}

kv::Result<AddressTree> AddressTree::load(const std::string& path) {
  kv::Result<std::unique_ptr<kv::Table>> t = kv::Table::open(path, kv::Table::Mode::kShared);
  if (!t.ok()) return t.status();
  kv::Table& table = **t;
  const int fSerno = table.fieldIndex("serno"), fFather = table.fieldIndex("fatherno"),
            fName = table.fieldIndex("name"), fArea = table.fieldIndex("areano");
  // fieldIndex gives a negative number for a missing field, so a table of another layout is
  // refused before a row is read.
  if (fSerno < 0 || fFather < 0 || fName < 0 || fArea < 0)
    return kv::Status(kv::Code::kInvalid, "地址資料表缺少 serno、fatherno、name 或 areano 欄位");
  std::vector<std::pair<std::string, AddrNode>> rows;
  uint32_t r = 0;
  for (;;) {
    // Record numbers start at 1, so 0 serves both as the starting point and as the sign that no
    // live row is left.
    kv::Result<uint32_t> next = table.nextLive(r);
    if (!next.ok()) return next.status();
    if ((r = *next) == 0) break;
    kv::Result<std::string> rec = table.readRecord(r);
    if (!rec.ok()) return rec.status();
    auto text = [&](int f) -> kv::Result<std::string> {
      kv::Result<kv::Value> v = table.get(*rec, f);
      if (!v.ok()) return v.status();
      return v->asText();
    };
    kv::Result<std::string> s = text(fSerno), fa = text(fFather), n = text(fName), a = text(fArea);
    for (auto* x : {&s, &fa, &n, &a})
      if (!x->ok()) return x->status();
    rows.push_back({*fa, AddrNode{*n, *s, *a}});
  }
  return AddressTree(std::move(rows));
}

// Opens the table again by its path, so the cursor's own position is not moved.
kv::Result<AddressTree> AddressTree::load(kv::Cursor& addr) { return load(addr.handle().path); }

std::vector<AddrNode> AddressTree::children(std::string_view fatherno) const {
  const std::string f = kv::text::pad(fatherno, kSernoWidth);
  std::vector<AddrNode> out;
  // Scans all rows; the result is in serno order because rows_ was sorted on construction.
  for (const auto& [father, node] : rows_)
    if (father == f) out.push_back(node);
  return out;
}

bool AddressTree::hasChildren(std::string_view serno) const {
  const std::string f = kv::text::pad(serno, kSernoWidth);
  // A blank key stands for the top level, which is answered by whether the tree has rows at all.
  if (kv::text::trim(f).empty()) return !rows_.empty();
  return std::any_of(rows_.begin(), rows_.end(), [&](const auto& r) { return r.first == f; });
}

std::string seekcity1Result(const AddrNode& n) {
  return kv::text::pad(n.name, kNameWidth) + kv::text::pad(n.serno, kSernoWidth) + kv::text::pad(n.areano, kAreaWidth);
}

kv::Status writeLevelTable(const std::vector<AddrNode>& nodes, const std::string& path) {
  const std::vector<kv::FieldSpec> specs = {{"name", 'C', static_cast<int>(kNameWidth), 0},
                                            {"serno", 'C', static_cast<int>(kSernoWidth), 0},
                                            {"areano", 'C', static_cast<int>(kAreaWidth), 0}};
  kv::Result<std::unique_ptr<kv::Table>> made = kv::Table::create(path, specs);
  if (!made.ok()) return made.status();
  kv::Table& t = **made;
  for (const AddrNode& n : nodes) {
    std::string rec = t.blankRecord();
    // The field numbers 0, 1 and 2 follow the order of specs above; reordering one means
    // reordering the other.
    KV_RETURN_IF_ERROR(t.set(rec, 0, kv::Value::text(n.name)));
    KV_RETURN_IF_ERROR(t.set(rec, 1, kv::Value::text(n.serno)));
    KV_RETURN_IF_ERROR(t.set(rec, 2, kv::Value::text(n.areano)));
    kv::Result<uint32_t> a = t.append(rec);
    if (!a.ok()) return a.status();
  }
  // The status of the close is the result, so a failure at that point reaches the caller.
  return t.close();
}

const std::vector<std::string>& keypadCharacters() {
  static const std::vector<std::string> keys = {
      "縣", "市", "鄉", "鎮", "區", "村", "里", "街", "路", "段", "巷", "弄", "號", "樓",
      "室", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "佰", "仟", "0",
      "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "之", "零", "拾", "萬"};
  return keys;
}

// Looks at three bytes and no further: "403" followed by a name gives "403", "4031" also gives
// "403", and "40" followed by a Chinese character gives an empty string.
std::string leadingPostalCode(std::string_view composed) {
  if (composed.size() < 3) return {};
  for (size_t i = 0; i < 3; ++i)
    if (composed[i] < '0' || composed[i] > '9') return {};
  return std::string(composed.substr(0, 3));
}

std::string appendComposed(std::string_view box, std::string_view result) {
  return kv::text::trim(box) + std::string(result);
}

std::vector<AddrNode> AddressComposer::nodesFor(Level level) const {
  switch (level) {
    // The empty key is padded to five blanks, which is the fatherno of the top level. county_ and
    // district_ start as five blanks too, so before a pick their levels list the top level as
    // well.
    case Level::kCounty: return tree_.children("");
    case Level::kDistrict: return tree_.children(county_);
    case Level::kRoad: return tree_.children(district_);
  }
  return {};
}

bool AddressComposer::pick(Level level) {
  const std::string got = picker_(nodesFor(level));
  // Quitting the picker leaves the text and the remembered keys unchanged.
  if (got == "NOSHOW") return false;
  // Padding to 24 bytes keeps the cuts below in range, since substr throws when its start lies
  // past the end of a short value.
  const std::string v = kv::text::pad(got, kNameWidth + kSernoWidth + kAreaWidth);
  const std::string name = kv::text::trim(v.substr(0, kNameWidth));
  const std::string serno = v.substr(kNameWidth, kSernoWidth);
  const std::string area = kv::text::trim(v.substr(kNameWidth + kSernoWidth));
  switch (level) {
    case Level::kCounty:
      text_ = kv::text::trim(text_) + name;
      county_ = serno;
      break;
    case Level::kDistrict:
      text_ = kv::text::trim(text_) + name;
      // With "臺中市" in the text, picking "西區" with code "403" and no roads below it gives
      // "403臺中市西區"; with roads below it the text stays "臺中市西區" until the road is picked.
      district_ = serno;
      // The last level of a two-level tree: the district carries the code.
      if (!kv::text::trim(serno).empty() && !tree_.hasChildren(serno)) text_ = area + text_;
      break;
    case Level::kRoad:
      // The code goes in front of the whole text and the name behind it: "臺中市西區" with road "民生路"
      // and code "403" becomes "403臺中市西區民生路".
      text_ = area + kv::text::trim(text_) + name;
      break;
  }
  return true;
}

// Keypad characters are UTF-8 but the text is Big5, so the character is converted before it is
// joined on.
void AddressComposer::key(std::string_view utf8) { text_ = kv::text::trim(text_) + kv::big5::fromUtf8(utf8); }

}  // namespace kv::customers
