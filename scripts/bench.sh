#!/usr/bin/env bash
# Builds the benchmark programs (bench/<name>/, optimised, -DQVT_BENCH=ON) and
# runs the ones named, or all of them. Benchmarks are run by hand, never by ctest.
# A benchmark that was not built (its yardstick library is missing: see its
# NOTE.md) or that ends with an error (bench_convert wants its arguments) is
# named at the end, and the script then exits with 1.
#   scripts/bench.sh [name ...]        e.g. scripts/bench.sh bvh
#   QVT_BUILD_ROOT  where the build folder goes (default: build/ in the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QVT_BUILD_ROOT:-$root/build}/bench
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQVT_BENCH=ON -DQVT_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for d in "$root"/bench/*/; do [ -f "$d/CMakeLists.txt" ] && names+=("$(basename "$d")"); done
fi
failed=()
for name in "${names[@]}"; do
  echo "== bench_$name"
  program=$dir/bench/$name/bench_$name
  if [ ! -x "$program" ]; then
    echo "not built: see bench/$name/NOTE.md"
    failed+=("$name (not built)")
  else
    code=0
    "$program" || code=$?
    [ $code -eq 0 ] || failed+=("$name (exit code $code)")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'ERROR: did not run through: %s\n' "${failed[*]}" >&2
  exit 1
fi
