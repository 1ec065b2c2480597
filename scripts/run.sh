#!/usr/bin/env bash
# Sets up, builds and starts the program in an installation folder
# (default: ~/qzcrm). A folder without data is laid out fresh first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KV_BUILD_DIR:-$here/build}
folder=${1:-$HOME/qzcrm}
"$here/scripts/setup.sh"
mkdir -p "$folder"
cd "$folder"
exec "$build/src/app/qzcrm"
