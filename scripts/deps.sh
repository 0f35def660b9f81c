#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build and the tests need
# and that is not there yet. Safe to run again; does nothing when all is there.
# Waits while another package install holds apt's lock (scripts/apt-wait.sh).
set -euo pipefail
. "$(dirname "$0")/apt-wait.sh"
packages=(cmake g++ make pkg-config libgtest-dev zlib1g-dev libjpeg62-turbo-dev libsquish-dev
          imagemagick zip unzip libjpeg-turbo-progs ccache)
# The fuzz stage (scripts/fuzz.sh): clang with libFuzzer and its sanitizer
# runtimes, and llvm's coverage tools for the coverage report.
packages+=(clang libclang-rt-dev llvm)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
