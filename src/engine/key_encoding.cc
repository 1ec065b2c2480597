/*
 * Turns numbers into bytes that memcmp orders like the values, and back again; each get function
 * undoes its put, and the 64-bit forms share the big-endian helpers.
 */
#include "engine/key_encoding.h"

#include <cstring>

namespace kv::keyenc {

namespace {
void putBe64(uint64_t u, char* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(u & 0xFF);
    u >>= 8;
  }
}
uint64_t getBe64(const char* in) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | static_cast<unsigned char>(in[i]);
  return u;
}
constexpr uint64_t kSign64 = 0x8000000000000000ULL;
}  // namespace

void putDouble(double v, char* out8) {
  if (v == 0.0) v = 0.0;  // -0 sorts with +0
  uint64_t u;
  std::memcpy(&u, &v, 8);
  // Inverting a negative puts larger magnitudes lower: 1.0 (3FF0...) becomes BFF0..., while -1.0
  // (BFF0...) becomes 400F..., which sorts below it.
  u = (u & kSign64) ? ~u : (u | kSign64);
  putBe64(u, out8);
}

double getDouble(const char* in8) {
  uint64_t u = getBe64(in8);
  u = (u & kSign64) ? (u & ~kSign64) : ~u;
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

void putInt32(int32_t v, char* out4) {
  // -1 gives 7FFFFFFF and 0 gives 80000000, so negatives come first.
  uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000U;
  for (int i = 3; i >= 0; --i) {
    out4[i] = static_cast<char>(u & 0xFF);
    u >>= 8;
  }
}

int32_t getInt32(const char* in4) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u = (u << 8) | static_cast<unsigned char>(in4[i]);
  return static_cast<int32_t>(u ^ 0x80000000U);
}

void putInt64(int64_t v, char* out8) { putBe64(static_cast<uint64_t>(v) ^ kSign64, out8); }

int64_t getInt64(const char* in8) { return static_cast<int64_t>(getBe64(in8) ^ kSign64); }

}  // namespace kv::keyenc
