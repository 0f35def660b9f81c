#!/usr/bin/env bash
# Fuzzes every reader of outside files with libFuzzer (fuzz/): builds the
# fuzz programs with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in <build root>/fuzz, then runs each target for a set time, a few at once.
#
#   scripts/fuzz.sh [target ...]          every target, or the ones named
#   scripts/fuzz.sh --coverage [target ...]
#       instead: line coverage of the readers reached by each target's
#       corpus, seeds and kept inputs (a build with clang's source-based
#       coverage in <build root>/fuzz-coverage; nothing is fuzzed)
#
#   QVT_FUZZ_SECONDS     seconds per target (default 60)
#   QVT_FUZZ_JOBS        targets run at the same time (default 2)
#   QVT_FUZZ_TIMEOUT     seconds one input may take before it counts as a hang (default 20)
#   QVT_FUZZ_RSS_MB      memory one target may use before it counts as out-of-memory (default 2048)
#   QVT_FUZZ_MALLOC_MB   largest single allocation before it counts as out-of-memory (default 512)
#   QVT_FUZZ_KEEP_GOING  1: go on after a finding (libFuzzer starts again) instead of stopping at it
#   QVT_BUILD_ROOT       where the build folders go (default: build/ in the checkout)
#
# Each target starts from its corpus <build root>/fuzz/corpus/<target> (grown
# by every run and kept between runs), its seeds (fuzz/seeds/<target> or the
# test files named below) and the inputs that once broke a reader
# (tests/data/fuzz/<target>, replayed by the ordinary tests too). Findings
# (crash, hang, leak, out-of-memory: libFuzzer's crash-, timeout-, leak-,
# oom- files) go to <build root>/fuzz/findings/<target>/, the output of each
# run to <build root>/fuzz/logs/<target>.log. Exits non-zero when a target
# found something or could not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_root=${QVT_BUILD_ROOT:-$root/build}
seconds=${QVT_FUZZ_SECONDS:-60}
jobs=${QVT_FUZZ_JOBS:-2}
timeout=${QVT_FUZZ_TIMEOUT:-20}
rss_mb=${QVT_FUZZ_RSS_MB:-2048}
malloc_mb=${QVT_FUZZ_MALLOC_MB:-512}

all_targets=(fbx_document fbx_scene image_tga image_bmp image_jpeg image_dds package config ini mesh_append inflate)

coverage=0
if [ "${1:-}" = "--coverage" ]; then
  coverage=1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  case " ${all_targets[*]} " in *" $t "*) ;; *) echo "ERROR: no fuzz target $t (targets: ${all_targets[*]})" >&2; exit 2 ;; esac
done

# Seed folders and dictionary of a target.
seeds_of() {
  case $1 in
    fbx_document|fbx_scene) echo "$root/tests/data/fbx" ;;
    image_*) echo "$root/tests/data/images" ;;
    *) echo "$root/fuzz/seeds/$1" ;;
  esac
}
dict_of() {
  case $1 in
    fbx_*) echo "$root/fuzz/dict/fbx.dict" ;;
    config|ini|package) echo "$root/fuzz/dict/$1.dict" ;;
  esac
}
# The sources a target reads outside input with (for the coverage report).
sources_of() {
  case $1 in
    fbx_document) ls "$root"/platform/fbx/document/fbx_{document,binary,ascii}.cpp "$root"/platform/fbx/scene/fbx_graph.cpp ;;
    fbx_scene) ls "$root"/platform/fbx/*.cpp "$root"/platform/fbx/*/*.cpp "$root"/fbx2qvt/conv_{walk,mesh,material,texture,skin,anim,hierarchy,scene}.cpp "$root"/core/normals/*.cpp ;;
    image_tga) ls "$root"/support/image{,_file,_tga}.cpp ;;
    image_bmp) ls "$root"/support/image{,_file,_bmp}.cpp ;;
    image_jpeg) ls "$root"/support/image{,_file,_jpeg}.cpp ;;
    image_dds) ls "$root"/support/image{,_file,_dds}.cpp ;;
    package) ls "$root"/support/{package,cipher,file,stream}.cpp ;;
    config) ls "$root"/support/config.cpp "$root"/core/bitmap/bitmap_load.cpp "$root"/core/anim/anim.cpp "$root"/core/export/core_entry.cpp ;;
    ini) ls "$root"/support/ini.cpp ;;
    mesh_append) ls "$root"/core/meshfile/{mesh_append,mesh_input,mesh_part}.cpp "$root"/core/bitmap/bitmap_read.cpp ;;
    inflate) ls "$root"/platform/fbx/document/fbx_inflate.cpp ;;
  esac
}

"$root/scripts/deps.sh"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root
fi
build_jobs=$(nproc)
[ "$build_jobs" -le 6 ] || build_jobs=6

if [ $coverage = 1 ]; then
  dir=$build_root/fuzz-coverage
  # No ccache here: with its base folder it would record the sources under
  # relative names, which the report could not select.
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_FUZZ=ON \
    -DQVT_FUZZ_COVERAGE=ON -DQVT_TESTS=OFF -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
  cmake --build "$dir" -j "$build_jobs" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null
  rm -rf "$dir/profiles" && mkdir -p "$dir/profiles"
  printf '%-14s %s\n' target "coverage of the reader's sources (per file: $dir/coverage-<target>.txt)"
  for t in "${targets[@]}"; do
    inputs=()
    for d in "$build_root/fuzz/corpus/$t" $(seeds_of "$t") "$root/tests/data/fuzz/$t"; do
      [ -d "$d" ] && inputs+=("$d")
    done
    # -runs=0: every input once, nothing new.
    (cd "$dir/profiles" && LLVM_PROFILE_FILE="$dir/profiles/$t-%p.profraw" \
      "$dir/fuzz/fuzz_$t" -runs=0 -close_fd_mask=3 "${inputs[@]}" >/dev/null 2>&1) || true
    llvm-profdata merge -sparse "$dir"/profiles/"$t"-*.profraw -o "$dir/profiles/$t.profdata"
    llvm-cov report "$dir/fuzz/fuzz_$t" -instr-profile="$dir/profiles/$t.profdata" $(sources_of "$t") \
      >"$dir/coverage-$t.txt"
    total=$(awk '/^TOTAL/ {print "lines " $10 " (" $8 - $9 " of " $8 "), functions " $7 ", branches " $13}' \
      "$dir/coverage-$t.txt")
    printf '%-14s %s\n' "$t" "$total"
  done
  exit 0
fi

dir=$build_root/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_FUZZ=ON -DQVT_TESTS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$build_jobs" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null
mkdir -p "$dir/logs"

run_target() {
  local t=$1
  local corpus=$dir/corpus/$t findings=$dir/findings/$t/ log=$dir/logs/$t.log
  mkdir -p "$corpus" "$findings"
  local args=(-timeout="$timeout" -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb"
              -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings")
  local dict
  dict=$(dict_of "$t")
  [ -n "$dict" ] && args+=(-dict="$dict")
  local inputs=("$corpus")
  for d in $(seeds_of "$t") "$root/tests/data/fuzz/$t"; do
    [ -d "$d" ] && inputs+=("$d")
  done
  # The targets write their scratch files under the temporary folder; the
  # working folder is the build folder, never the checkout.
  local status=0 marker start=$SECONDS left=$seconds code
  marker=$(mktemp)  # findings of earlier runs stay; only newer ones count
  : >"$log"
  # libFuzzer stops at its first finding; to keep going it is started again
  # on the grown corpus for the time that is left.
  while :; do
    code=0
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$dir/fuzz/fuzz_$t" -max_total_time="$left" "${args[@]}" "${inputs[@]}") >>"$log" 2>&1 || code=$?
    [ $code -eq 0 ] || status=$code
    left=$((seconds - (SECONDS - start)))
    [ "${QVT_FUZZ_KEEP_GOING:-0}" = 1 ] && [ $code -ne 0 ] && [ $left -ge 10 ] || break
  done
  # Slow inputs (libFuzzer's slow-unit- files, over 10 s) are kept and told,
  # but only a crash, hang, leak or out-of-memory fails the run.
  local found slow
  found=$(find "$findings" -type f -newer "$marker" ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$findings" -type f -newer "$marker" -name 'slow-unit-*' | wc -l)
  rm -f "$marker"
  [ "$slow" -eq 0 ] || echo "== fuzz $t: $slow slow input(s) kept in $findings (slow-unit-*)"
  local stats
  stats=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 | sed -E 's/^#([0-9]+)\s+[A-Z]+\s+/\1 runs, /' || true)
  if [ $status -ne 0 ] || [ "$found" -gt 0 ]; then
    echo "== fuzz $t: FOUND SOMETHING (exit $status, $found new file(s) in $findings); see $log"
    grep -E 'ERROR: |FUZZ FINDING|SUMMARY|runtime error' "$log" | head -5 | sed 's/^/   /'
    return 1
  fi
  echo "== fuzz $t: nothing found in ${seconds} s ($stats)"
}

status=0
pids=()
names=()
wait_one() {
  # Waits for the oldest running target.
  wait "${pids[0]}" || status=1
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
}
for t in "${targets[@]}"; do
  while [ ${#pids[@]} -ge "$jobs" ]; do wait_one; done
  run_target "$t" &
  pids+=($!)
  names+=("$t")
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done
exit $status
