// Order-preserving encodings of index keys: the byte order (memcmp) of the
// encoded keys is the order of the values.  These are the encodings of the
// compound-index layout: a number, a date and a datetime are an 8-byte
// IEEE double stored big-endian with the sign bit set for values >= 0 and
// every bit inverted for negative values; an integer is 4 bytes big-endian
// with the sign bit flipped; character keys are the stored bytes.
#pragma once

#include <cstdint>
#include <string>

namespace kv::keyenc {

void putDouble(double v, char* out8);
double getDouble(const char* in8);
void putInt32(int32_t v, char* out4);
int32_t getInt32(const char* in4);
void putInt64(int64_t v, char* out8);
int64_t getInt64(const char* in8);

inline std::string encodeDouble(double v) {
  std::string s(8, '\0');
  putDouble(v, s.data());
  return s;
}
inline std::string encodeInt32(int32_t v) {
  std::string s(4, '\0');
  putInt32(v, s.data());
  return s;
}

}  // namespace kv::keyenc
