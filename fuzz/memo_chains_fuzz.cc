// libFuzzer target: memo chains that overlap.  The fuzzer's bytes move the
// memo pointers of the seed table's rows onto other rows' blocks (or into
// the middle of a memo) and change the lengths in the memo headers, so that
// memos share blocks and run over one another; then the table is walked as a
// user meets it (every memo read, memo writes over the damaged ones).  A
// crash, sanitizer report, runaway allocation or hang is a finding, and so is
// a memo read that returns more bytes than the memo file holds.
#include <algorithm>
#include <cstdlib>

#include "engine/dbf_format.h"
#include "engine/table.h"
#include "seed_table_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::testutil::ScratchDir dir("fuzzmemos");
  static const std::string seedDbf = kv::testutil::readFile(std::string(KV_SOURCE_DIR) + "/tests/damaged/seed/T.DBF");
  static const std::string seedFpt = kv::testutil::readFile(std::string(KV_SOURCE_DIR) + "/tests/damaged/seed/T.FPT");
  static const std::string seedCdx = kv::testutil::readFile(std::string(KV_SOURCE_DIR) + "/tests/damaged/seed/T.CDX");
  if (seedDbf.size() < 32 || seedFpt.size() < 512) return 0;
  std::string dbf = seedDbf, fpt = seedFpt;
  const uint32_t headerLength = kv::dbf::le16(dbf.data() + 8), recordLength = kv::dbf::le16(dbf.data() + 10);
  const uint32_t count = kv::dbf::le32(dbf.data() + 4);
  const uint32_t blockSize = std::max<uint32_t>(1u, (static_cast<uint32_t>(static_cast<uint8_t>(fpt[6])) << 8) | static_cast<uint8_t>(fpt[7]));
  const uint32_t blocks = static_cast<uint32_t>(fpt.size() / blockSize);
  // The offsets of the 4-byte memo fields in a record.
  std::vector<uint32_t> memoAt;
  for (uint32_t d = 32; d + 32 <= headerLength && dbf[d] != '\r'; d += 32)
    if (dbf[d + 11] == 'M' && static_cast<uint8_t>(dbf[d + 16]) == 4) memoAt.push_back(kv::dbf::le32(dbf.data() + d + 12));
  if (memoAt.empty() || count == 0 || blocks == 0) return 0;
  // Each 4 bytes: a row, one of its memo fields, and where its pointer goes
  // (another row's memo, or a block near it); or, with the top bit, a new
  // length for the memo the pointer names.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint32_t row = data[i] % count, field = data[i + 1] % memoAt.size();
    const size_t cell = headerLength + size_t{row} * recordLength + memoAt[field];
    if (cell + 4 > dbf.size()) continue;
    if (data[i + 2] & 0x80) {
      const uint32_t block = kv::dbf::le32(dbf.data() + cell);
      const uint64_t at = uint64_t{block} * blockSize + 4;
      if (block == 0 || at + 4 > fpt.size()) continue;
      const uint32_t len = (static_cast<uint32_t>(data[i + 2] & 0x7F) << 8 | data[i + 3]) * 4;
      for (int b = 0; b < 4; ++b) fpt[at + static_cast<size_t>(b)] = static_cast<char>(len >> (24 - 8 * b));
    } else {
      const uint32_t other = data[i + 2] % count;
      const size_t from = headerLength + size_t{other} * recordLength + memoAt[data[i + 3] % memoAt.size()];
      uint32_t block = kv::dbf::le32(dbf.data() + from) + (data[i + 3] >> 6);  // that memo's block, or one after
      kv::dbf::putLe32(dbf.data() + cell, block % (blocks + 2));
    }
  }
  kv::testutil::writeFile(dir.file("T.DBF"), dbf);
  kv::testutil::writeFile(dir.file("T.FPT"), fpt);
  kv::testutil::writeFile(dir.file("T.CDX"), seedCdx);
  {
    auto t = kv::Table::open(dir.file("T"), kv::Table::Mode::kShared);
    if (t.ok()) {
      const std::vector<int> fields = [&] {
        std::vector<int> out;
        for (size_t f = 0; f < (*t)->layout().fields.size(); ++f)
          if ((*t)->layout().fields[f].type == 'M') out.push_back(static_cast<int>(f));
        return out;
      }();
      for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        for (int f : fields) {
          auto v = (*t)->get(r, f);
          if (v.ok() && v->asText().size() > fpt.size()) std::abort();
        }
      }
    }
  }
  (void)kv::testutil::walkDamagedTable(dir.file("T"), /*writeMemos=*/true);
  return 0;
}
