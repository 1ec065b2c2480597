// libFuzzer target: the customer import's text readers.  The first byte
// chooses the format (fixed-width text or CSV); the rest is the file, read
// for a field list of every kind the import maps (text, number, date,
// logical, memo).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "customers/customer_import.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kv::customers::StructureField;
  if (size == 0) return 0;
  static const std::vector<StructureField> fields = {
      {"CTMNO", 'C', 10, 0}, {"CTMNAME", 'C', 40, 0}, {"BIRTHDAY", 'D', 8, 0},
      {"AMOUNT", 'N', 10, 2}, {"VIP", 'L', 1, 0},      {"REM", 'M', 4, 0}};
  const std::string& path = kv::fuzz::writeInput("import.txt", data + 1, size - 1);
  const auto type = data[0] & 1 ? kv::customers::ImportFileType::kCsv : kv::customers::ImportFileType::kTxt;
  (void)kv::customers::readImportFile(path, type, fields);
  return 0;
}
