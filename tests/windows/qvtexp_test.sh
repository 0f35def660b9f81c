#!/usr/bin/env bash
# The plug-in library QvtExp.dle of one host version under wine. First its
# file as objdump reads it: the processor, exactly the four exports with
# their ordinals, and imports of Windows' own DLLs and the host's maxcore.dll
# only. Then qvthost.exe of the same version loads and drives it (with
# MODE "windows": through the options dialog and the log window too, whose
# pictures are kept in WORK_DIR, as PNG when ImageMagick is there; "plain":
# with prompts suppressed only). When LINUX_SAMPLES names the plug-in's
# sample exporter of a Linux build (plugin_samples), the car and track files
# of both must be the same bytes. LIB_VERSION is the version word the library
# must report (qvthost compares).
#   qvtexp_test.sh WINE_RUN OBJDUMP FORMAT FOLDER CAR_TGA WORK_DIR LIB_VERSION MODE [LINUX_SAMPLES]
# FOLDER holds QvtExp.dle, maxcore.dll and qvthost.exe; FORMAT is objdump's
# name of the file format (pei-x86-64 or pei-i386).
set -euo pipefail
wine_run=$1 objdump=$2 format=$3 folder=$4 texture=$5 work=$6 lib_version=$7 mode=$8 linux_samples=${9:-}
status=0
fail() { echo "FAIL: $*"; status=1; }

dump=$("$objdump" -p "$folder/QvtExp.dle")
grep -q "file format $format\$" <<<"$dump" || fail "QvtExp.dle is not in the format $format"
# The export table by ordinal: "[Ordinal/Name Pointer] Table" lists
# "[ordinal] name" (objdump prints the ordinals less the base 1 in older
# versions, so the base is read too).
base=$(awk '/^Ordinal Base/ {print $3; exit}' <<<"$dump")
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {f = 1; next} f && /^[ \t]*\[/ {print; next} f {exit}' <<<"$dump" |
  sed -E 's/^[[:space:]]*\[[[:space:]]*([0-9]+)\][[:space:]]+([^[:space:]]+).*/\1 \2/' | sort -n)
expected=$(printf '%s\n' "1 LibDescription" "2 LibNumberClasses" "3 LibClassDesc" "4 LibVersion")
if [ "$exports" != "$expected" ]; then
  shifted=$(awk -v b="${base:-1}" '{print $1 + b, $2}' <<<"$exports")
  [ "$shifted" = "$expected" ] || fail "exports of QvtExp.dle (base ${base:-?}):"$'\n'"$exports"
fi
windows_dlls='^(kernel32|user32|gdi32|comdlg32|comctl32|advapi32|shell32|ole32|oleaut32|msvcrt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r dll; do
  lower=$(tr 'A-Z' 'a-z' <<<"$dll")
  [ "$lower" = maxcore.dll ] || grep -Eq "$windows_dlls" <<<"$lower" || fail "QvtExp.dle imports $dll"
done < <(awk '/DLL Name:/ {print $3}' <<<"$dump")
grep -qi 'DLL Name: maxcore.dll' <<<"$dump" || fail "QvtExp.dle does not import the host's maxcore.dll"

if [ "$mode" = windows ] && [ -z "${DISPLAY:-}" ]; then
  echo "ERROR: no X display (DISPLAY is not set)" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
export QVT_WINE_TIMEOUT=240
"$wine_run" "$folder/qvthost.exe" "$folder/QvtExp.dle" "$work" "$texture" "$lib_version" $mode || status=1
if [ "$mode" = windows ]; then
  for picture in options_dialog log_window; do
    if [ -f "$work/$picture.bmp" ] && command -v convert >/dev/null; then
      convert "$work/$picture.bmp" "$work/$picture.png" && rm "$work/$picture.bmp"
    fi
  done
fi
if [ -n "$linux_samples" ]; then
  mkdir -p "$work/linux"
  "$linux_samples" "$work/linux" "$texture" || fail "plugin_samples failed"
  for file in car.qvt track.trp; do
    cmp -s "$work/$file" "$work/linux/$file" || fail "$file differs from the Linux build's"
  done
fi
exit $status
