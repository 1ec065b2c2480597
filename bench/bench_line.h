// The one line a benchmark prints for each path it measures, which
// bench/run.sh collects into its table (see bench/README.md):
//
//   bench: <path> | <ours> | <peer's> | <ratio> | <target>
//
// `ours` and `peer` carry their units ("1.354 s", "23868 takes/s", "59 MB");
// the ratio is ours / the peer's for times and memory, and the same for
// rates (above 1.0 we do more per second); the target is "<= x" or ">= x"
// on the ratio.  A path without a peer prints "-" for the peer's figure.
#pragma once

#include <cstdio>
#include <string>

namespace kv::bench {

inline void line(const std::string& path, const std::string& ours, const std::string& peer, double ratio,
                 const char* target) {
  std::printf("bench: %s | %s | %s | %.2f | %s\n", path.c_str(), ours.c_str(), peer.c_str(), ratio, target);
  std::fflush(stdout);
}

// A figure with its unit: figure(1.3541, "s", 3) is "1.354 s".
inline std::string figure(double value, const char* unit, int decimals = 3) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f %s", decimals, value, unit);
  return b;
}

}  // namespace kv::bench
