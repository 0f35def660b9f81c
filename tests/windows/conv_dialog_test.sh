#!/usr/bin/env bash
# fbx2qvt's dialog mode under wine, driven by conv_dialog_driver.exe: starts
# fbx2qvt.exe without arguments in a scratch folder holding car.fbx, lets the
# driver click through the dialog and convert, saves a screenshot of the
# screen, presses "Exit" and checks the exit code, the log and fbx2qvt.ini.
# Needs an X display (ctest label "display"; scripts/test.sh starts Xvfb).
#   conv_dialog_test.sh WINE_RUN FBX2QVT_EXE DRIVER_EXE CAR_FBX WORK_DIR
# The screenshot is WORK_DIR/conv_dialog.png.
set -euo pipefail
wine_run=$1 exe=$2 driver=$3 car=$4 work=$5
[ -n "${DISPLAY:-}" ] || { echo "ERROR: no X display (DISPLAY is not set)" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
# The input lies in a folder whose name holds the file's name.
mkdir -p "$work/car.fbx.d"
cp "$car" "$work/car.fbx.d/car.fbx"
cd "$work"

export QVT_WINE_TIMEOUT=240
"$wine_run" "$exe" >fbx2qvt.log 2>&1 </dev/null &
pid=$!
status=0
# On any failure the dialog is closed, so that nothing waits for the timeout.
stop_dialog() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
trap stop_dialog EXIT

"$wine_run" "$driver" run || status=1
if command -v import >/dev/null; then
  import -display "$DISPLAY" -window root -crop 640x720+0+0 +repage conv_dialog.png 2>/dev/null ||
    echo "WARNING: no screenshot" >&2
fi
"$wine_run" "$driver" exit || status=1
exe_status=0
wait "$pid" || exe_status=$?
trap - EXIT
[ $exe_status = 0 ] || { echo "FAIL: fbx2qvt.exe exited with $exe_status"; status=1; }

# Convert before choosing files logs an error and converts nothing.
grep -q '^ERROR: no input file' fbx2qvt.log || { echo "FAIL: no ERROR line for Convert without input"; status=1; }
[ "$(grep -c '^NOTE:: Starting log\.' fbx2qvt.log)" = 2 ] ||
  { echo "FAIL: expected two conversions in the log"; status=1; }
# The settings file holds both folders (Z: is wine's drive for the root of
# the file system): the input's folder and the current folder.
folder="Z:$(pwd -P | tr / '\\')\\"
check_ini() {  # check_ini WHEN
  local section value expected
  for section in input output; do
    value=$(tr -d '\r' <fbx2qvt.ini |
      awk -v s="[$section]" '$0 == s {f = 1; next} /^\[/ {f = 0} f && /^path=/ {sub(/^path=/, ""); print}')
    expected=$folder
    [ $section = input ] && expected="${folder}car.fbx.d\\"
    if [ "${value,,}" != "${expected,,}" ]; then
      echo "FAIL: $1: fbx2qvt.ini [$section] path is \"$value\", expected \"$expected\""
      status=1
    fi
  done
}
check_ini "after Exit"

# Started again: the open dialog starts in the remembered input folder; the
# close box ends the dialog mode and the folders are written again.
touch -d '2000-01-01' fbx2qvt.ini
"$wine_run" "$exe" >fbx2qvt-again.log 2>&1 </dev/null &
pid=$!
trap stop_dialog EXIT
"$wine_run" "$driver" reopen || status=1
exe_status=0
wait "$pid" || exe_status=$?
trap - EXIT
[ $exe_status = 0 ] || { echo "FAIL: fbx2qvt.exe exited with $exe_status after the close box"; status=1; }
[ "$(stat -c %Y fbx2qvt.ini)" -gt 946684800 ] || { echo "FAIL: fbx2qvt.ini not written at the close box"; status=1; }
check_ini "after the close box"
if [ $status != 0 ]; then
  echo "--- fbx2qvt.log"; cat fbx2qvt.log
  echo "--- fbx2qvt.ini"; cat fbx2qvt.ini 2>/dev/null || true
fi
exit $status
