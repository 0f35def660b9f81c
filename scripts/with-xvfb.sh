#!/usr/bin/env bash
# with-xvfb.sh COMMAND ARGS...: runs COMMAND with DISPLAY set to a private
# Xvfb server (a free display number), and stops the server afterwards.
# Exits with COMMAND's exit code.
set -euo pipefail
command -v Xvfb >/dev/null || { echo "ERROR: Xvfb is not installed (scripts/windows-deps.sh installs it)" >&2; exit 1; }
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
# Xvfb writes its display number once it accepts connections.
display=$(timeout 30 head -n 1 "$fifo" || true)
if [ -z "$display" ]; then
  echo "ERROR: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$display
status=0
"$@" || status=$?
exit $status
