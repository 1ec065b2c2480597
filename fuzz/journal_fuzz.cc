// libFuzzer target: the recovery of a hot journal (KVTRANS.JNL) found in the
// folder of the seed table T.  The fuzzer's bytes are the journal's records,
// each "type, 4-byte length, body"; the target frames them with the header
// and the checksums a commit writes, so recovery reads every record and its
// name checks and restores are reached.  The table is walked afterwards.
// Any crash, sanitizer report, unbounded allocation, hang, or a table file
// grown past what the journal could have saved is a finding.
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/journal.h"
#include "seed_table_fuzz.h"

namespace {

void putU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

void putCrc(std::string& s, size_t from) { putU32(s, kv::journalCrc(s.data() + from, s.size() - from)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::testutil::ScratchDir dir("fuzzjournal");
  static const std::map<std::string, std::string> seeds = [] {
    std::map<std::string, std::string> m;
    for (const char* name : {"T.DBF", "T.FPT", "T.CDX"})
      m[name] = kv::testutil::readFile(std::string(KV_SOURCE_DIR) + "/tests/damaged/seed/" + name);
    return m;
  }();
  for (const auto& [name, bytes] : seeds) kv::testutil::writeFile(dir.file(name), bytes);

  std::string j("KVJRNL01", 8);
  putU32(j, 0);  // no super-journal
  putCrc(j, 0);
  for (size_t pos = 0; pos + 5 <= size;) {
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(data[pos + 1 + i]) << (8 * i);
    if (len > size - pos - 5) len = static_cast<uint32_t>(size - pos - 5);
    const size_t start = j.size();
    j.push_back(static_cast<char>(data[pos]));
    putU32(j, len);
    j.append(reinterpret_cast<const char*>(data) + pos + 5, len);
    putCrc(j, start);
    pos += 5 + len;
  }
  kv::testutil::writeFile(dir.file("KVTRANS.JNL"), j);
  bool rolledBack = false;
  (void)kv::recoverFolder(dir.path(), 0, &rolledBack);
  // What recovery may leave: the files as big as a journal of this fuzzer's
  // input could have made them when they were saved.
  for (const auto& [name, bytes] : seeds) {
    struct stat st;
    if (::stat(dir.file(name).c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > bytes.size() + size + (1u << 20))
      std::abort();
  }
  (void)kv::testutil::walkDamagedTable(dir.file("T"), /*writeMemos=*/true);
  return 0;
}
