#!/usr/bin/env bash
# Builds the benchmark programs (bench/<name>/, optimised, -DQVT_BENCH=ON) and
# runs the ones named, or all of them. Benchmarks are run by hand, never by ctest.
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
for name in "${names[@]}"; do
  echo "== bench_$name"
  "$dir/bench/$name/bench_$name"
done
