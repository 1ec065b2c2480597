#!/usr/bin/env bash
# The sanitizer run of the test path: the whole program and its test suite
# built with clang under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan (a build of its own), every test run there except the desktop
# walk (the program under a virtual X server, run by the ordinary build),
# then each libFuzzer target of fuzz/ for a bounded time over its committed
# corpus.  Any sanitizer report, crash, allocation over the limit or hang
# fails it.  Each phase prints its time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KV_ASAN_BUILD_DIR:-$here/build-asan}
seconds=${KV_FUZZ_SECONDS:-20}
jobs=${KV_JOBS:-8}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths inside the checkout are hashed relative to it, so another checkout of the
# same sources (a fresh clone, a second work tree) finds the same cache entries.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
started=$SECONDS
phase() { echo "sanitize: $1 done in $((SECONDS - started)) s"; }

if [ ! -f "$build/build.ninja" ]; then
  # Linked without debug information, as the ordinary build: the objects
  # keep it for the reports' stack traces.
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DKV_SANITIZE=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--strip-debug
fi
fuzzers=(table memo index journal index_keys memo_chains layout settings document import sheet)
cmake --build "$build" -j"$jobs"
phase build

# Leaks are not looked for (the test programs keep one application to the end).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The soak's eight processes run a shorter while here: the point is the
# sanitizers' view of its work, the ordinary build runs it for its full time.
export KV_SOAK_SECONDS=${KV_SOAK_SECONDS:-6}
(cd "$build" && ctest -E '^desktop_walk$' --output-on-failure -j"$jobs")
phase tests

# New inputs a run finds go to a scratch folder, not into the committed
# corpus; a finding is kept in build-asan/ as fuzz-<target>-crash-... .
# A single allocation of 512 MB is a finding: no damaged file justifies it.
for f in "${fuzzers[@]}"; do
  scratch=$(mktemp -d)
  echo "fuzz_$f: ${seconds} s"
  status=0
  "$build/fuzz/fuzz_$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-$f-" "$scratch" "$here/fuzz/corpus/$f" \
    >"$build/fuzz-$f.log" 2>&1 || status=$?
  rm -rf "$scratch"
  tail -12 "$build/fuzz-$f.log"
  [ "$status" -eq 0 ] || { echo "fuzz_$f found a fault (log: $build/fuzz-$f.log)"; exit 1; }
done
phase fuzzing
