/*
 * Joins group codes into comma-separated lists and tests codes against them. rebuildDtglist reads
 * the member fields of a row and stores what dtgMemberList makes of them; buildDtglist puts a
 * user's own code before such a text. dtgPasses hands the list kept in the context to dtglistHas,
 * which compares item by item.
 */
#include "admin/data_groups.h"

#include "engine/text.h"

namespace kv::admin {

std::string dtgMemberList(const std::array<std::string, kDtgMembers>& members) {
  std::string out;
  for (int i = 0; i < kDtgMembers; ++i) {
    if (i > 0) out += ',';
    out += kv::text::trim(members[i]);
  }
  return out;
}

std::string buildDtglist(std::string_view ownCode, const std::optional<std::string>& memberList) {
  std::string out = kv::text::trim(ownCode);
  if (memberList) out += "," + kv::text::trim(*memberList);
  return out;
}

bool dtglistHas(std::string_view dtglist, std::string_view code) {
  const std::string wanted = kv::text::trim(code);
  if (wanted.empty()) return false;
  size_t start = 0;
  // With <= an empty item after a closing comma is visited too, and the loop still ends: for
  // "G1,G10" start goes 0, 3, 7 and 7 is past the size of 6.
  while (start <= dtglist.size()) {
    size_t comma = dtglist.find(',', start);
    if (comma == std::string_view::npos) comma = dtglist.size();
    if (kv::text::trim(dtglist.substr(start, comma - start)) == wanted) return true;
    start = comma + 1;
  }
  return false;
}

bool dtgPasses(const shell::RuntimeContext& ctx, std::string_view customerGroup, BlankGroup blank) {
  if (ctx._xDtgmark != 1) return true;
  if (kv::text::trim(customerGroup).empty()) return blank == BlankGroup::kPasses;
  return dtglistHas(ctx._xDtglist, customerGroup);
}

bool groupCodeFits(std::string_view code) { return kv::text::trim(code).size() <= kGroupCodeWidth; }

kv::Status rebuildDtglist(kv::Cursor& dtg) {
  std::array<std::string, kDtgMembers> members;
  for (int i = 0; i < kDtgMembers; ++i) {
    std::string name = std::string("dtgno") + (i < 9 ? "0" : "") + std::to_string(i + 1);
    auto v = dtg.get(name);
    if (!v.ok()) return v.status();
    // A value that is not text leaves its place empty, so the codes after it keep their positions.
    if (v.value().kind() == kv::Value::Kind::kText) members[i] = v.value().asText();
  }
  return dtg.set("dtglist", kv::Value::text(dtgMemberList(members)));
}

}  // namespace kv::admin
