#!/usr/bin/env bash
# fbx2qvt.exe under wine writes the same files as the Linux fbx2qvt: every
# case below is converted by both programs, each in a folder of its own, and
# the exit codes, the logs (line breaks aside), the names of the files written
# and every file's bytes must agree (cmp), the files of the deliberately
# broken scenes with non-finite numbers included.
#   conv_same_output_test.sh WINE_RUN FBX2QVT_EXE LINUX_FBX2QVT EXAMPLES_DIR FBX_DIR WORK_DIR
set -euo pipefail
wine_run=$(realpath "$1") exe=$(realpath "$2") host=$(realpath "$3")
examples=$(realpath "$4") fbx=$(realpath "$5") work=$(realpath -m "$6")
rm -rf "$work"
mkdir -p "$work"

# case name | input | [params] lines of the parameters file ("" for none)
cases=(
  "car|$examples/car.fbx|"
  "car_merge_smooth|$examples/car.fbx|merge_vert=1 merge_dist=0.01 use_normals=0 use_smgroups=1 use_angle=1 angle=60"
  "car_flat_scaled|$examples/car.fbx|use_normals=0 scale=1 scaling=0.5"
  "car_shadow|$examples/car.fbx|type=2"
  "car_map|$examples/car.fbx|type=1 shadowvolumes_create=1 shadowmaps_create=1"
  "track_map|$examples/track.fbx|type=1 shadowvolumes_create=1 shadowmaps_create=1"
  "track_map_welded|$examples/track.fbx|type=1 merge_vert=1 merge_dist=0.05 use_normals=0 shadowmaps_create=1 shadowmaps_scale=0.5 shadowmaps_supersampling=1 shadowvolumes_create=1 shadowvolumes_supersampling=1"
  "car_collision|$examples/car.fbx|type=3"
  "track_collision|$fbx/handmade_track_7400_ascii.fbx|type=3"
  "track_collision_scaled|$fbx/handmade_track_7400_ascii.fbx|type=3 merge_vert=1 merge_dist=0.5 scale=1 scaling=0.37"
  "car_windshield|$examples/car.fbx|type=5"
  "anim_interpolation|$fbx/maya_anim_interpolation_7700_binary.fbx|type=4"
  "anim_skin|$fbx/max_transformed_skin_7500_binary.fbx|type=4"
  "missing_input|$work/missing.fbx|"
  # One vertex of 598 corners without UVs: the smooth sums of a vertex of
  # very many corners (a tree of its faces and exact sums).
  "polygon_600|$fbx/../fuzz/fbx_scene/polygon_600_corners.fbx|"
  "polygon_600_angle|$fbx/../fuzz/fbx_scene/polygon_600_corners.fbx|use_normals=0 use_smgroups=0 use_angle=1 angle=60"
)
for file in "$fbx"/*.fbx; do
  name=$(basename "$file" .fbx)
  cases+=("$name|$file|")
done

# One folder per case and side; the Linux runs one after the other, the wine
# runs (a second or so each, mostly start-up) four at a time.
run_case() {  # run_case SIDE NAME ARGS...: the exit code goes to SIDE/NAME/code
  local side=$1 name=$2 code=0
  shift 2
  cd "$work/$side/$name"
  # Standard output only: wine may add lines of its own to standard error,
  # which is kept aside (shown when the exit codes differ).
  if [ "$side" = linux ]; then
    "$host" "$@" >log.txt 2>/dev/null </dev/null || code=$?
  else
    "$wine_run" "$exe" "$@" >log.crlf 2>"$work/windows.$name.err" </dev/null || code=$?
    # Text written by a Windows program ends its lines with CR LF.
    tr -d '\r' <log.crlf >log.txt
    rm log.crlf
  fi
  echo $code >"$work/$side.$name.code"
}

# The converter's arguments for a case: input, output, and the parameters
# file when the case has one (sets args).
case_args() {  # case_args INPUT PARAMS
  args=("$1" out.qvt)
  [ -z "$2" ] || args+=(params.ini)
}

# What both sides of a case printed, for a wine run that exited otherwise.
show_logs() {  # show_logs NAME
  diff "$work/linux/$1/log.txt" "$work/windows/$1/log.txt" | head -40 || true
  head -c 4000 "$work/windows.$1.err" 2>/dev/null || true
}

running=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name input params <<<"$entry"
  case_args "$input" "$params"
  for side in linux windows; do
    mkdir -p "$work/$side/$name"
    if [ -n "$params" ]; then
      printf '[params]\n%s\n' "${params// /$'\n'}" >"$work/$side/$name/params.ini"
    fi
  done
  (run_case linux "$name" "${args[@]}")
  (run_case windows "$name" "${args[@]}") &
  running=$((running + 1))
  if [ $running -ge 4 ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

# A run under wine that exits otherwise than the Linux run gets a second run,
# alone: wine has, rarely, failed a start among parallel starts. What the
# first run printed is shown either way, and the second run is the one
# compared below, so a fault of the program itself still fails.
for entry in "${cases[@]}"; do
  IFS='|' read -r name input params <<<"$entry"
  linux_code=$(cat "$work/linux.$name.code" 2>/dev/null || echo none)
  windows_code=$(cat "$work/windows.$name.code" 2>/dev/null || echo none)
  [ "$linux_code" = "$windows_code" ] && continue
  echo "NOTE: $name: exit code $linux_code on Linux, $windows_code under wine at the first run; what it printed:"
  show_logs "$name"
  find "$work/windows/$name" -mindepth 1 ! -name params.ini -delete
  case_args "$input" "$params"
  (run_case windows "$name" "${args[@]}")
done

status=0
count=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name input params <<<"$entry"
  linux_code=$(cat "$work/linux.$name.code" 2>/dev/null || echo none)
  windows_code=$(cat "$work/windows.$name.code" 2>/dev/null || echo none)
  if [ "$linux_code" != "$windows_code" ]; then
    echo "FAIL: $name: exit code $linux_code on Linux, $windows_code under wine"
    show_logs "$name"
    status=1
  fi
  linux_files=$(cd "$work/linux/$name" && ls)
  windows_files=$(cd "$work/windows/$name" && ls)
  if [ "$linux_files" != "$windows_files" ]; then
    echo "FAIL: $name: files differ: Linux: $(echo $linux_files); wine: $(echo $windows_files)"
    status=1
    continue
  fi
  for file in $linux_files; do
    if cmp -s "$work/linux/$name/$file" "$work/windows/$name/$file"; then
      continue
    else
      cmp "$work/linux/$name/$file" "$work/windows/$name/$file" || true
      echo "FAIL: $name: $file differs"
      status=1
    fi
  done
  count=$((count + 1))
done
echo "$count cases compared"
exit $status
