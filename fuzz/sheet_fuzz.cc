// libFuzzer target: the spreadsheet reader of the customer import (.xls
// through freexl, .xlsx through libzip and the XML reader, told by the
// file's first bytes), fed the file's bytes.
#include <cstddef>
#include <cstdint>

#include "customers/sheet_reader.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kv::customers::readFirstSheet(kv::fuzz::writeInput("sheet.bin", data, size));
  return 0;
}
