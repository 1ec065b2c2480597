// libFuzzer target: the index reader, fed T.CDX of the seed table.
#include "seed_table_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::fuzz::walkSeedWith("T.CDX", data, size, /*writeMemos=*/false);
  return 0;
}
