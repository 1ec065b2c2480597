#!/usr/bin/env bash
# Builds every benchmark (each bench/*_bench.cc) and runs each at its full
# size, then prints one table: path, our figure, the peer's, the ratio, the
# target, one line each, and last `benchmarks: N of M at target`.
#
# The table is made of the `bench: ` lines the programs print (see
# bench/README.md); everything else they print goes to their logs in
# <build>/bench/logs/.  With KV_BENCH_RUNS=n every program runs n times and
# each path shows the run whose ratio is the median.  KV_BENCH_ONLY="a b"
# runs only the programs named (index_bench ...).
#
#   bench/run.sh            (KV_BUILD_DIR: the build folder, default build/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KV_BUILD_DIR:-$here/build}
runs=${KV_BENCH_RUNS:-1}
jobs=${KV_JOBS:-$(nproc)}

benches=()
for src in "$here"/bench/*_bench.cc; do
  name=$(basename "$src" .cc)
  if [ -n "${KV_BENCH_ONLY:-}" ] && [[ " $KV_BENCH_ONLY " != *" $name "* ]]; then continue; fi
  benches+=("$name")
done
[ ${#benches[@]} -gt 0 ] || { echo "no benchmark to run" >&2; exit 1; }

[ -f "$build/build.ninja" ] || "$here/scripts/setup.sh"
cmake --build "$build" -j"$jobs" --target "${benches[@]}" >/dev/null

logs="$build/bench/logs"
mkdir -p "$logs"
lines="$logs/lines.txt"
: >"$lines"
failed=()
for name in "${benches[@]}"; do
  for ((r = 1; r <= runs; r++)); do
    log="$logs/$name.$r.log"
    echo "running $name ($r of $runs)" >&2
    if ! "$build/bench/$name" >"$log" 2>&1; then
      failed+=("$name")
      break
    fi
    grep '^bench: ' "$log" | sed "s/^bench: //; s/^/$name | /" >>"$lines" || true
  done
done

# One row per path: the run with the median ratio; at target when the ratio
# meets "<= x" or ">= x" (a target "-" is shown and not counted).
awk -F' [|] ' -v failed="${failed[*]:-}" '
  {
    key = $2
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    c = ++count[key]
    ratio[key, c] = $5 + 0
    row[key, c] = $0
  }
  END {
    printf "%-66s %16s %16s %7s %8s  %s\n", "path", "ours", "peer", "ratio", "target", ""
    met = 0; total = 0
    for (i = 1; i <= n; i++) {
      key = order[i]; c = count[key]
      # sort the runs of this path by ratio (few runs: insertion sort)
      for (a = 1; a <= c; a++) idx[a] = a
      for (a = 2; a <= c; a++) for (b = a; b > 1 && ratio[key, idx[b]] < ratio[key, idx[b - 1]]; b--) {
        t = idx[b]; idx[b] = idx[b - 1]; idx[b - 1] = t
      }
      split(row[key, idx[int((c + 1) / 2)]], f, / [|] /)
      target = f[6]; r = f[5] + 0; mark = ""
      if (target != "-") {
        total++
        split(target, tg, " ")
        ok = (tg[1] == "<=" && r <= tg[2] + 0) || (tg[1] == ">=" && r >= tg[2] + 0)
        if (ok) { met++; mark = "at target" } else mark = "MISSED"
      }
      printf "%-66s %16s %16s %7.2f %8s  %s\n", key, f[3], f[4], r, target, mark
    }
    nf = split(failed, names, " ")
    for (i = 1; i <= nf; i++) { printf "%-66s failed (see its log)\n", names[i]; total++ }
    printf "benchmarks: %d of %d at target\n", met, total
  }' "$lines"
echo "logs: $logs" >&2
[ ${#failed[@]} -eq 0 ]
