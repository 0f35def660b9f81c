#!/usr/bin/env bash
# Digests of what fbx2qvt writes: the cases the same-output test converts
# (tests/windows/conv_same_output_test.sh) and the large bench scenes, one
# line per file written: "<case> <file> <md5>", plus each case's exit code
# and the MD5 of its log. Two runs of two builds are compared with diff:
#   bench/convert/digests.sh FBX2QVT SCENES_DIR WORK_DIR > digests.txt
# SCENES_DIR holds the *_binary.fbx / *_ascii.fbx of make_fbx_scenes ("" to
# leave them out). QVT_THREADS is passed on unchanged.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(realpath "$1") scenes=${2:+$(realpath "$2")} work=$(realpath -m "$3")
examples=$root/examples fbx=$root/tests/data/fbx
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
  "missing_input|missing.fbx|"  # relative: the log names it alike in every work folder
)
for file in "$fbx"/*.fbx; do
  cases+=("$(basename "$file" .fbx)|$file|")
  cases+=("$(basename "$file" .fbx)_smooth|$file|use_normals=0 use_smgroups=1 use_angle=1 angle=60")
done
if [ -n "$scenes" ]; then
  for file in "$scenes"/*.fbx; do
    cases+=("scene_$(basename "$file" .fbx)|$file|")
  done
  for file in "$scenes"/*_binary.fbx; do
    cases+=("scene_$(basename "$file" .fbx)_smooth|$file|use_normals=0 use_smgroups=1 use_angle=1 angle=60")
    cases+=("scene_$(basename "$file" .fbx)_merge|$file|use_normals=0 merge_vert=1 merge_dist=0.01")
  done
fi

for entry in "${cases[@]}"; do
  IFS='|' read -r name input params <<<"$entry"
  dir=$work/$name
  mkdir -p "$dir"
  args=("$input" out.qvt)
  if [ -n "$params" ]; then
    printf '[params]\n%s\n' "${params// /$'\n'}" >"$dir/params.ini"
    args+=(params.ini)
  fi
  code=0
  (cd "$dir" && "$exe" "${args[@]}" >log.txt 2>/dev/null </dev/null) || code=$?
  echo "$name exit $code"
  for file in $(cd "$dir" && ls); do
    [ "$file" = params.ini ] && continue
    echo "$name $file $(md5sum <"$dir/$file" | cut -c1-32)"
  done
  # The large outputs are not kept: only their digests.
  [ -n "$scenes" ] && case $name in scene_*) rm -f "$dir"/*.qvt ;; esac
done
