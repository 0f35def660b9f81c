#!/usr/bin/env bash
# Builds four times (an optimised build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, a Windows x64 cross build with
# mingw-w64, and the 32-bit Windows build of the plug-in alone), warnings as
# errors, and runs every test with ctest in each; the Windows programs run
# under wine. Then builds the fuzz programs and fuzzes every reader of outside
# files for a short while (scripts/fuzz.sh, about 20 seconds a target).
# Exits non-zero on any failure.
#   QVT_BUILD_ROOT  where the build folders go (default: build/ in the checkout)
#   QVT_ONLY=release|asan|windows|fuzz  run one of the four stages only
#   QVT_FUZZ_SECONDS  seconds per fuzz target in the fuzz stage (default 20)
#   QVT_MINGW_PREFIX  where scripts/windows-deps.sh puts the mingw libraries
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build_root=${QVT_BUILD_ROOT:-$root/build}
. "$root/scripts/with-xvfb.sh"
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

# Windows programs may import only DLLs that come with Windows itself: the
# C and C++ runtimes, winpthreads, zlib, libjpeg and libsquish are static.
# The plug-in library and its host program (in qvtexp/) also import the
# host's own maxcore.dll, which is ours too and lies beside them. (CMake's
# compiler checks in CMakeFiles/ are no programs of ours.)
windows_dlls='^(kernel32|user32|gdi32|comdlg32|comctl32|advapi32|shell32|ole32|oleaut32|shlwapi|ws2_32|msvcrt|ucrtbase|winmm|version|uxtheme|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
check_imports() {
  local dir=$1 file bad=0 dll
  while IFS= read -r -d '' file; do
    while read -r dll; do
      if [[ "${file#"$dir"/}" == qvtexp/* ]] && [ "$(echo "$dll" | tr 'A-Z' 'a-z')" = maxcore.dll ]; then
        continue
      fi
      if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$windows_dlls"; then
        echo "ERROR: ${file#"$dir"/} needs $dll, which is not a Windows system DLL" >&2
        bad=1
      fi
    done < <(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ {print $3}')
  done < <(find "$dir" \( -path "$dir/wineprefix" -o -path "$dir/CMakeFiles" \) -prune -o \
    \( -name '*.exe' -o -name '*.dll' -o -name '*.dle' \) -type f -print0)
  return $bad
}

run_windows() {
  local dir=$build_root/windows dir32=$build_root/windows32 host=$build_root/release
  "$root/scripts/windows-deps.sh" || return 1
  # The Linux fbx2qvt and plug-in sample exporter of the optimised build: the
  # Windows programs must write the same files (built here too when that
  # stage did not run).
  cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null &&
    cmake --build "$host" -j "$jobs" --target fbx2qvt plugin_samples >/dev/null || return 1
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_HOST_FBX2QVT="$host/fbx2qvt/fbx2qvt" \
    -DQVT_HOST_PLUGIN_SAMPLES="$host/tests/plugin_samples" "${launcher[@]}" >/dev/null || return 1
  # The 32-bit builds of the plug-in: the plug-in and its tests only, run by
  # the same wine (its prefix and server) as the x64 build.
  cmake -S "$root" -B "$dir32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_PLUGIN_ONLY=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$dir/wine-run.sh" \
    -DQVT_HOST_PLUGIN_SAMPLES="$host/tests/plugin_samples" "${launcher[@]}" >/dev/null || return 1
  # Tests labelled "display" open windows: they get a private Xvfb, started
  # before wine, whose desktop process draws only on the display it began on.
  # (The list is read whole first: grep -q leaving early would fail the pipe.)
  local display_tests
  display_tests=$(cd "$dir" && ctest -N -L display && cd "$dir32" && ctest -N -L display) || return 1
  if grep -q 'Test *#' <<<"$display_tests"; then
    xvfb_start || return 1
  fi
  # One wine server for the whole run: each program start then costs a
  # fraction of a second instead of seconds. Making a new wine prefix takes
  # half a minute, so it is done while the programs compile.
  trap "'$dir/wine-run.sh' --stop; xvfb_stop" EXIT
  "$dir/wine-run.sh" --start &
  local wine_start=$! built=0 result=0
  cmake --build "$dir" -j "$jobs" && check_imports "$dir" && cmake --build "$dir32" -j "$jobs" &&
    check_imports "$dir32" && built=1
  wait "$wine_start" || { echo "ERROR: wine did not start" >&2; built=0; }
  if [ $built = 1 ]; then
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600) || result=1
    if "$dir/wine-run.sh" --runs-32-bit; then
      (cd "$dir32" && ctest --output-on-failure -j "$jobs" --timeout 600) || result=1
    else
      # Only the machine is missing: the 32-bit builds were made and their
      # imports checked above.
      echo "NOTE: this machine runs no 32-bit programs (its kernel has no 32-bit compatibility mode):"
      echo "      the 32-bit plug-in and its tests are built, and the tests are not run here"
    fi
  else
    result=1
  fi
  "$dir/wine-run.sh" --stop
  xvfb_stop
  trap - EXIT
  return $result
}

stage() {
  local name=$1 start=$SECONDS; shift
  "$@" || { status=1; echo "== $name: FAILED after $((SECONDS - start)) s"; return 0; }
  echo "== $name: passed in $((SECONDS - start)) s"
}

# git status of the checkout, with a digest of every changed file's content.
tree_state() {
  git -C "$root" status --porcelain --untracked-files=all 2>/dev/null | while IFS= read -r line; do
    f="${line:3}"; echo "$line $( [ -f "$root/$f" ] && md5sum < "$root/$f")"
  done
}
tree_before=""
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 && tree_before="$(tree_state) ."

status=0
if [ -z "${QVT_ONLY:-}" ] || [ "$QVT_ONLY" = release ]; then
  echo "== optimised build"
  stage "optimised build" run_build release "${launcher[@]}"
fi
if [ -z "${QVT_ONLY:-}" ] || [ "$QVT_ONLY" = asan ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # With the small thresholds (support/size_gate.h): the tests' small files
  # take the paths that only large ones take in the other builds.
  stage "sanitizer build" run_build asan -DQVT_SANITIZE=ON -DQVT_SMALL_THRESHOLDS=ON "${launcher[@]}"
fi
if [ -z "${QVT_ONLY:-}" ] || [ "$QVT_ONLY" = windows ]; then
  echo "== Windows x64 cross build and the 32-bit plug-in, tests under wine"
  stage "Windows build" run_windows
fi
if [ -z "${QVT_ONLY:-}" ] || [ "$QVT_ONLY" = fuzz ]; then
  echo "== fuzzing, each reader for ${QVT_FUZZ_SECONDS:-20} s"
  # Half the cores: each target is one process; a finding fails the stage.
  fuzz_jobs=$((jobs / 2))
  [ "$fuzz_jobs" -ge 1 ] || fuzz_jobs=1
  stage "fuzzing" env QVT_FUZZ_SECONDS="${QVT_FUZZ_SECONDS:-20}" QVT_FUZZ_JOBS="$fuzz_jobs" \
    QVT_BUILD_ROOT="$build_root" "$root/scripts/fuzz.sh"
fi
# Everything a build or a test makes stays under the build folder: the
# checkout must look as it did before the run.
if [ -n "$tree_before" ] && [ "$(tree_state) ." != "$tree_before" ]; then
  echo "ERROR: the test run changed the checkout (git status):" >&2
  git -C "$root" status --porcelain --untracked-files=all | head -20 >&2
  status=1
fi
exit $status
