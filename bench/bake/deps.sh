#!/usr/bin/env bash
# Installs what bench_bake needs beyond the project's own packages: Embree,
# the yardstick of the shadow-ray walk (never linked into the product).
set -euo pipefail
if ! dpkg -s libembree-dev >/dev/null 2>&1; then
  apt-get install -y libembree-dev
fi
