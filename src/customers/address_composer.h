// The address composer's rules (`getaddr`), apart from its dialog.
//
// The address tree `addr` (YQ) holds one row per node: `serno` C5, `fatherno`
// C5 (five blanks on the top level), `name` C16, `areano` C3 (postal code).
// The composer walks it level by level: the county (top level), the district
// (children of the remembered county), the road (children of the remembered
// district).  A road pick puts the road's postal code in front of the text.
//
// The shipped tree has two levels only (no road nodes): a district pick puts
// the district's own postal code in front when no road nodes stand below it,
// so the composed address still carries its postal code.  A district with
// road nodes below it is appended without one; its road pick adds the code.
//
// Texts are stored Big5 bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor.h"
#include "engine/status.h"

namespace kv::customers {

struct AddrNode {
  std::string name;    // as stored (16 wide)
  std::string serno;   // 5 wide
  std::string areano;  // 3 wide
};

// The address tree read once from a table; children in `serno` order.
class AddressTree {
 public:
  AddressTree() = default;
  explicit AddressTree(std::vector<std::pair<std::string, AddrNode>> rows);  // (fatherno, node)

  // Every live row of the table at `path` (the `addr` table of YQ), or of
  // the table under an open cursor.
  static kv::Result<AddressTree> load(const std::string& path);
  static kv::Result<AddressTree> load(kv::Cursor& addr);

  // The nodes whose `fatherno` equals `fatherno` padded to five characters
  // (five blanks: the top level), in `serno` order.
  std::vector<AddrNode> children(std::string_view fatherno) const;
  bool hasChildren(std::string_view serno) const;

 private:
  std::vector<std::pair<std::string, AddrNode>> rows_;  // sorted by serno
};

// The 24-character result of the level picker `seekcity1`: name (16),
// serno (5), areano (3).
std::string seekcity1Result(const AddrNode& n);

// Writes `nodes` as a new table at `path` with the fields name C16, serno C5
// and areano C3, in the given order (replacing one of that name), closed.
kv::Status writeLevelTable(const std::vector<AddrNode>& nodes, const std::string& path);

// The 41 keypad characters in the dialog's order (UTF-8).
const std::vector<std::string>& keypadCharacters();

// The three-digit postal code at the front of a composed text (its first
// three characters when all three are digits), else empty.
std::string leadingPostalCode(std::string_view composed);

// What a caller does with the composer's result: the trimmed box text with
// the result appended (an empty result appends nothing).
std::string appendComposed(std::string_view box, std::string_view result);

class AddressComposer {
 public:
  enum class Level { kCounty, kDistrict, kRoad };
  // The level picker: given the nodes of a level, the picked 24-character
  // value or "NOSHOW".
  using Picker = std::function<std::string(const std::vector<AddrNode>& nodes)>;

  AddressComposer(const AddressTree& tree, Picker picker) : tree_(tree), picker_(std::move(picker)) {}

  // The nodes the button of `level` lists now.
  std::vector<AddrNode> nodesFor(Level level) const;
  // Runs one pick of `level`; false when the picker was quit.
  bool pick(Level level);
  // A keypad character (UTF-8) appended to the trimmed text.
  void key(std::string_view utf8);

  const std::string& text() const { return text_; }
  void setText(std::string t) { text_ = std::move(t); }  // typed input
  const std::string& county() const { return county_; }
  const std::string& district() const { return district_; }

 private:
  const AddressTree& tree_;
  Picker picker_;
  std::string text_;
  std::string county_ = "     ";
  std::string district_ = "     ";
};

}  // namespace kv::customers
