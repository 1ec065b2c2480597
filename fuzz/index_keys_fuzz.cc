// libFuzzer target: the keys of the seed table's real index, mutated where
// they stand.  The fuzzer's bytes are (position, xor) pairs applied to the
// key bytes of the exterior nodes of T.CDX; then every live row is sought by
// its own key in every tag.  A seek must find a row holding that key (the row
// itself for a primary key) or be refused with an error: a seek that misses
// an existing row, or lands on a row holding another key, without an error
// is a finding (the target aborts).
#include <cstdlib>

#include "engine/cdx.h"
#include "engine/table_order.h"
#include "seed_table_fuzz.h"

namespace {

// Where the key bytes of exterior node `page` of `cdx` lie (after the
// packed fields and the free space, up to the end of the page).
std::pair<size_t, size_t> keyArea(const std::string& cdx, size_t page) {
  auto u8 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(cdx[at])); };
  const size_t count = u8(page + 2) | u8(page + 3) << 8, free = u8(page + 12) | u8(page + 13) << 8;
  const size_t from = page + 24 + count * u8(page + 23) + free;
  return {std::min(from, page + 512), page + 512};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::testutil::ScratchDir dir("fuzzkeys");
  static const std::string seedDbf = kv::testutil::readFile(std::string(KV_SOURCE_DIR) + "/tests/damaged/seed/T.DBF");
  static const std::string seedFpt = kv::testutil::readFile(std::string(KV_SOURCE_DIR) + "/tests/damaged/seed/T.FPT");
  static const std::string seedCdx = kv::testutil::readFile(std::string(KV_SOURCE_DIR) + "/tests/damaged/seed/T.CDX");
  // The key areas of the seed's exterior nodes, in file order.
  static const std::vector<std::pair<size_t, size_t>> areas = [] {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t page = 1024; page + 512 <= seedCdx.size(); page += 512) {
      const unsigned attr = static_cast<unsigned char>(seedCdx[page]);
      const unsigned bytes = static_cast<unsigned char>(seedCdx[page + 23]);
      if ((attr == 2 || attr == 3) && bytes >= 3 && bytes <= 8) {
        auto a = keyArea(seedCdx, page);
        if (a.first < a.second) out.push_back(a);
      }
    }
    return out;
  }();
  if (areas.empty() || size < 3) return 0;
  std::string cdx = seedCdx;
  const size_t area = data[0] % areas.size();
  const auto [from, to] = areas[area];
  for (size_t i = 1; i + 1 < size; i += 2) cdx[from + data[i] % (to - from)] ^= static_cast<char>(data[i + 1]);
  kv::testutil::writeFile(dir.file("T.DBF"), seedDbf);
  kv::testutil::writeFile(dir.file("T.FPT"), seedFpt);
  kv::testutil::writeFile(dir.file("T.CDX"), cdx);

  auto t = kv::Table::open(dir.file("T"), kv::Table::Mode::kShared);
  if (!t.ok()) return 0;
  auto* idx = dynamic_cast<kv::CdxIndex*>((*t)->structuralIndex());
  if (!idx) return 0;
  for (size_t tag = 0; tag < idx->tags().size(); ++tag) {
    const kv::CdxIndex::TagInfo& info = idx->tags()[tag];
    kv::TableOrder o(**t);
    if (!o.setOrder(info.name).ok()) continue;
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
      auto rec = (*t)->readRecord(r);
      if (!rec.ok() || (*t)->isDeleted(*rec)) continue;
      const std::string key = info.expr.evaluate(*rec);
      auto found = o.seekKey(key, kv::TableOrder::SeekMode::kExact);
      if (!found.ok()) continue;  // refused: the damage was seen
      if (!*found) std::abort();  // an existing row missed without an error
      auto at = (*t)->readRecord(o.recno());
      if (!at.ok()) continue;
      if (info.expr.evaluate(*at) != key) std::abort();      // landed on a row of another key
      if (info.candidate() && o.recno() != r) std::abort();  // a primary key found at another row
    }
  }
  return 0;
}
