#!/usr/bin/env bash
# Sets up, builds and runs every test, then the sanitizer and fuzz run
# (scripts/sanitize.sh; KV_SKIP_SANITIZE=1 leaves it out of a local run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KV_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
cd "$build"
ctest --output-on-failure -j"${KV_JOBS:-$(nproc)}"
[ "${KV_SKIP_SANITIZE:-}" = 1 ] || "$here/scripts/sanitize.sh"
