#!/usr/bin/env bash
# Installs what the build needs, builds fbx2qvt (optimised) and converts the
# example scenes, printing each conversion's log: examples/car.fbx into a mesh
# file (build/demo/car.qvt), then the sample track examples/track.fbx with its
# parameters file examples/track.ini into a track map with lightmaps, shadow
# volume, reflections and grass (build/demo/track.map).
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
status=0
convert() {  # convert OUTPUT ARGS...: one conversion, its log and its outcome
  local output=$1 code=0
  shift
  echo "== $dir/fbx2qvt/fbx2qvt $*"
  "$dir/fbx2qvt/fbx2qvt" "$@" || code=$?
  echo
  if [ "$code" -eq 0 ]; then
    echo "== wrote $output ($(wc -c <"$output") bytes)"
  else
    echo "== fbx2qvt exited with code $code"
    status=$code
  fi
  echo
}
# The track's log has a progress line per hundredth of its lightmaps.
convert "$dir/car.qvt" "$root/examples/car.fbx" "$dir/car.qvt"
convert "$dir/track.map" "$root/examples/track.fbx" "$dir/track.map" "$root/examples/track.ini"
exit "$status"
