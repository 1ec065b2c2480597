// libFuzzer target: the table reader, fed T.DBF of the seed table.
#include "seed_table_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::walkSeedWith("T.DBF", data, size, /*writeMemos=*/true);
  return 0;
}
