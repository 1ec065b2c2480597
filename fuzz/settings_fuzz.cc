// libFuzzer target: the settings file reader.  The first byte chooses how
// the rest is used: as the file's bytes exactly, or with its length and
// checksum fields made right, so the variables part behind them is read too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/settings_file.h"

namespace {

void putU32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // A header of ours over the fuzzer's variables.
    std::string head = "KVSYSINI";
    head += std::string("\x01\x00\x00\x00", 4);
    head.resize(24, '\0');
    putU32(head, 12, bytes.size() > 4 ? static_cast<uint8_t>(bytes[0]) : 0);
    bytes = head + bytes;
    putU32(bytes, 16, static_cast<uint32_t>(bytes.size() - 24));
    putU32(bytes, 20, kv::shell::crc32(bytes.substr(24), kv::shell::crc32(bytes.substr(0, 20))));
  }
  kv::shell::SavedSettings s;
  std::string detail;
  (void)kv::shell::decodeSettings(bytes, s, &detail);
  return 0;
}
