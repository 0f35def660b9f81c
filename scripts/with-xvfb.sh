#!/usr/bin/env bash
# A private Xvfb server on a free display number, for programs that open
# windows (the Windows dialog under wine).
#   with-xvfb.sh COMMAND ARGS...   runs COMMAND with DISPLAY set to the server
#                                  and stops the server afterwards; exits with
#                                  COMMAND's exit code.
#   . with-xvfb.sh                 (sourced) defines xvfb_start, which starts a
#                                  server and exports DISPLAY, and xvfb_stop.

xvfb_start() {
  command -v Xvfb >/dev/null || { echo "ERROR: Xvfb is not installed (scripts/windows-deps.sh installs it)" >&2; return 1; }
  local fifo display
  fifo=$(mktemp -u)
  mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  # Xvfb writes its display number once it accepts connections.
  display=$(timeout 30 head -n 1 "$fifo" || true)
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "ERROR: Xvfb did not start" >&2
    xvfb_stop
    return 1
  fi
  export DISPLAY=:$display
}

xvfb_stop() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  xvfb_start
  trap xvfb_stop EXIT
  status=0
  "$@" || status=$?
  exit $status
fi
