// Memory limits of a test program that reads damaged files, so that a reader
// asking for gigabytes fails the test instead of passing on a large machine.
// Include it in one file of the program (it defines the sanitizer's options).
#pragma once

#include <sys/resource.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define KV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ASAN 1
#endif
#endif

#ifdef KV_ASAN
// AddressSanitizer reserves its shadow memory up front, so the address-space
// limit cannot be used: a single allocation over 512 MB fails instead (fatal
// for operator new; malloc answers null, which Qt turns into std::bad_alloc).
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=512:allocator_may_return_null=1"; }
#endif

namespace kv::testutil {

// Limits the process's address space to `bytes` (not under AddressSanitizer);
// false when the limit cannot be set.
inline bool limitAddressSpace(uint64_t bytes) {
#ifdef KV_ASAN
  (void)bytes;
  return true;
#else
  rlimit as{bytes, bytes};
  return setrlimit(RLIMIT_AS, &as) == 0;
#endif
}

}  // namespace kv::testutil
