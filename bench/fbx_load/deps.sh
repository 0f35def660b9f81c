#!/usr/bin/env bash
# Installs what bench_fbx_load needs beyond the project's own packages:
# Assimp, the yardstick it is measured beside (never linked into the product).
set -euo pipefail
if ! dpkg -s libassimp-dev >/dev/null 2>&1; then
  apt-get install -y libassimp-dev
fi
