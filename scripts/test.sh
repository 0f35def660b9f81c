#!/usr/bin/env bash
# Builds everything twice (an optimised build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build), warnings as errors, and runs every test
# with ctest in both. Exits non-zero on any failure.
#   QVT_BUILD_ROOT  where the build folders go (default: build/ in the checkout)
#   QVT_ONLY=release|asan  run one of the two builds only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build_root=${QVT_BUILD_ROOT:-$root/build}
jobs=$(nproc)
# ccache, when present, shares unchanged objects between builds and checkouts.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root
fi

run_build() {
  local name=$1; shift
  local dir=$build_root/$name
  # Explicit returns: set -e does not act inside a function called with ||,
  # so a failed configure or build would otherwise run the old tests.
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$jobs" || return 1
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

status=0
if [ "${QVT_ONLY:-release}" = release ] || [ -z "${QVT_ONLY:-}" ]; then
  echo "== optimised build"
  run_build release "${launcher[@]}" || status=1
fi
if [ "${QVT_ONLY:-asan}" = asan ] || [ -z "${QVT_ONLY:-}" ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_build asan -DQVT_SANITIZE=ON "${launcher[@]}" || status=1
fi
exit $status
