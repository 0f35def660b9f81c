#!/usr/bin/env bash
# Installs what the build needs, builds fbx2qvt (optimised) and converts the
# example scene examples/car.fbx into a mesh file, printing the conversion's
# log. The result is build/demo/car.qvt.
#   QVT_BUILD_ROOT  where the build folder goes (default: build/ in the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
dir=${QVT_BUILD_ROOT:-$root/build}/demo
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root
fi
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fbx2qvt >/dev/null
echo "== $dir/fbx2qvt/fbx2qvt examples/car.fbx $dir/car.qvt"
status=0
"$dir/fbx2qvt/fbx2qvt" "$root/examples/car.fbx" "$dir/car.qvt" || status=$?
echo
if [ "$status" -eq 0 ]; then
  echo "== wrote $dir/car.qvt ($(wc -c <"$dir/car.qvt") bytes)"
else
  echo "== fbx2qvt exited with code $status"
fi
exit "$status"
