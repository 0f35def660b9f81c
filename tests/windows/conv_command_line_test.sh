#!/usr/bin/env bash
# The command line of fbx2qvt.exe under wine: what it prints (line breaks
# aside: a Windows program writes CR LF) and its exit codes.
#   conv_command_line_test.sh WINE_RUN FBX2QVT_EXE CAR_FBX WORK_DIR
set -euo pipefail
wine_run=$(realpath "$1") exe=$(realpath "$2") car=$(realpath "$3") work=$(realpath -m "$4")
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$car" car.fbx

banner='FBX2QVT x64 1.32'
usage='fbx2qvt <input> <output> [<params_file>] [-q]'
status=0
# check NAME EXPECTED_CODE EXPECTED_OUTPUT_FILE OUTPUT_TEST ARGS...
#   OUTPUT_TEST: "=TEXT" standard output is exactly TEXT; "~TEXT" holds a line
#   starting with TEXT; "^TEXT" starts with TEXT; "-" no test.
check() {
  local name=$1 want_code=$2 want_file=$3 test=$4 code=0 output
  shift 4
  rm -f out.qvt
  "$wine_run" "$exe" "$@" >stdout.crlf 2>/dev/null </dev/null || code=$?
  output=$(tr -d '\r' <stdout.crlf; echo x)  # x keeps a final line break
  output=${output%x}
  [ "$code" = "$want_code" ] || { echo "FAIL: $name: exit code $code, expected $want_code"; status=1; }
  case $test in
    =*) [ "$output" = "${test#=}" ] || { echo "FAIL: $name: printed:"; printf '%s\n' "$output"; status=1; } ;;
    ^*) [ "${output#"${test#^}"}" != "$output" ] || { echo "FAIL: $name: printed:"; printf '%s\n' "$output"; status=1; } ;;
    ~*) grep -q "^${test#\~}" <<<"$output" || { echo "FAIL: $name: no line \"${test#\~}\""; status=1; } ;;
  esac
  if [ "$want_file" = yes ] && [ ! -s out.qvt ]; then echo "FAIL: $name: out.qvt not written"; status=1; fi
  if [ "$want_file" = no ] && [ -e out.qvt ]; then echo "FAIL: $name: out.qvt written"; status=1; fi
}

check "one argument" 1 no "=$banner"$'\n\n'"$usage" car.fbx
check "banner first" 0 yes "^$banner"$'\n\nNOTE:: Starting log.\n' car.fbx out.qvt
check "conversion" 0 yes "~NOTE:: Ending log." car.fbx out.qvt
check "quiet, any case" 0 yes "=" car.fbx out.qvt -Q
check "missing input" 2 no "~ERROR: " missing.fbx out.qvt
check "-q as input" 2 no "=" -q out.qvt
check "not an FBX file" 2 no "~ERROR: " stdout.crlf out.qvt
exit $status
