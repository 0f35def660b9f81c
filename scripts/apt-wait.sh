#!/usr/bin/env bash
# Sourced by deps.sh and windows-deps.sh: defines apt_get, which runs apt-get
# (through sudo when not root) and, while another package install holds apt's
# or dpkg's lock, waits for it instead of failing at once.
#   QVT_APT_WAIT  seconds to wait for a lock in all (default 1800)
# apt-get itself waits for dpkg's lock (DPkg::Lock::Timeout), but not for the
# lock of the package lists that "apt-get update" takes, nor for the one of
# its download folder: a run that fails on a lock is tried again every few
# seconds. dpkg-query and "dpkg --add-architecture" take no lock.

apt_sudo=""; [ "$(id -u)" -ne 0 ] && apt_sudo="sudo"

apt_get() {
  local deadline=$((SECONDS + ${QVT_APT_WAIT:-1800})) err status said=0
  err=$(mktemp) || return 1
  while :; do
    status=0
    DEBIAN_FRONTEND=noninteractive $apt_sudo apt-get \
      -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 1)) "$@" 2>"$err" || status=$?
    if [ $status -ne 0 ] && [ $SECONDS -lt $deadline ] &&
      grep -Eq 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$err"; then
      if [ $said = 0 ]; then
        echo "Waiting for another package install to finish (apt/dpkg lock held)" >&2
        said=1
      fi
      sleep 5
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return $status
  done
}
