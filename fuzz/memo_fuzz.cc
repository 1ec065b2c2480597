// libFuzzer target: the memo reader, fed T.FPT of the seed table.
#include "seed_table_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::walkSeedWith("T.FPT", data, size, /*writeMemos=*/true);
  return 0;
}
