#!/usr/bin/env bash
# The large scenes: writes them (make_fbx_scenes, binary and ASCII FBX of our
# own writing) under the build folder when they are not there yet, then runs
# bench_fbx_load on each file beside Assimp.
#   bench/fbx_load/large.sh [rounds]
#   QVT_BUILD_ROOT  where the build folder goes (default: build/ in the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${QVT_BUILD_ROOT:-$root/build}/bench
scenes=${QVT_BUILD_ROOT:-$root/build}/fbx_scenes
"$root/bench/fbx_load/deps.sh"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQVT_BENCH=ON -DQVT_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target bench_fbx_load make_fbx_scenes >/dev/null
if [ ! -f "$scenes/.complete" ]; then
  mkdir -p "$scenes"
  "$dir/bench/fbx_load/make_fbx_scenes" "$scenes"
  touch "$scenes/.complete"
fi
"$dir/bench/fbx_load/bench_fbx_load" --each "$scenes" "${1:-1}"
