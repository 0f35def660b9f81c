#!/usr/bin/env bash
# Prepares the Windows cross builds: installs mingw-w64, zlib for mingw, wine
# (64-bit, and the 32-bit wine32 from Debian's i386 multiarch, which runs the
# 32-bit builds of the plug-in) and Xvfb with apt-get (only what is missing),
# then builds libjpeg-turbo and libsquish for x86_64-w64-mingw32 and
# i686-w64-mingw32 from Debian's own source packages into a prefix outside the
# checkout. Safe to run again: a library whose build stamp matches its source
# version is not built again.
#   QVT_MINGW_PREFIX  install prefix (default /opt/qvt-mingw; the 32-bit
#                     libraries go to its folder i686-w64-mingw32)
# Prints nothing on success when all is there already. Waits while another
# package install holds apt's lock (scripts/apt-wait.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/apt-wait.sh"
prefix=${QVT_MINGW_PREFIX:-/opt/qvt-mingw}

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"

# Base packages (cmake, g++) come with deps.sh; these are the Windows ones.
"$root/scripts/deps.sh" mingw-w64 libz-mingw-w64-dev wine wine64 xvfb dpkg-dev
# wine32 is a package of the i386 architecture: dpkg must know that one first.
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture for wine32"
    $SUDO dpkg --add-architecture i386
  fi
  apt_get update -qq
  echo "Installing: wine32:i386"
  apt_get install -y -qq --no-install-recommends wine32:i386 >/dev/null
fi

# apt-get source needs the Debian source index beside the binary one.
have_sources() { apt-cache showsrc libsquish 2>/dev/null | grep -q '^Package: libsquish'; }
if ! have_sources; then
  list=/etc/apt/sources.list.d/qvt-deb-src.sources
  if [ ! -f "$list" ]; then
    echo "Adding Debian source entry: $list"
    # Same archive and suite as the deb entry the machine already uses.
    uri=$(awk '/^URIs:/ && $2 ~ /debian\/?$/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "${uri:-http://deb.debian.org/debian}" "$suite" | $SUDO tee "$list" >/dev/null
  fi
  apt_get update -qq
  have_sources || { echo "ERROR: no Debian source index for libsquish after adding $list" >&2; exit 1; }
fi

$SUDO mkdir -p "$prefix"
[ -w "$prefix" ] || $SUDO chown "$(id -u):$(id -g)" "$prefix"
mkdir -p "$prefix/src" "$prefix/stamps"

# Several checkouts may share the prefix: one builder at a time.
exec 9>"$prefix/.lock"
flock 9

# build_source TRIPLE PACKAGE CMAKE-OPTIONS...: fetches PACKAGE's Debian
# source (apt-get source --download-only, then dpkg-source applies Debian's
# patches) and builds and installs it, static, with our toolchain file of
# TRIPLE: x86_64-w64-mingw32 into the prefix, i686-w64-mingw32 into its
# folder of that name.
build_source() {
  local triple=$1 pkg=$2; shift 2
  local version stamp install=$prefix name=$pkg
  version=$(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2; exit}')
  # The 32-bit builds compute floats in SSE registers (the toolchain file):
  # the stamp says so, so that an older build is made again.
  if [ "$triple" = i686-w64-mingw32 ]; then install=$prefix/$triple; name=$triple-$pkg; version="$version sse2"; fi
  stamp=$prefix/stamps/$name
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then return 0; fi
  echo "Building $pkg ${version% *} for $triple into $install"
  local work=$prefix/src/$name log=$prefix/src/$name.log
  rm -rf "$work"; mkdir -p "$work"; : >"$log"
  # apt downloads as its own unprivileged user when it may write the folder.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
  if ! {
    (cd "$work" && apt-get source --download-only -qq "$pkg=${version%% *}") &&
    (cd "$work" && dpkg-source --no-check -x ./*.dsc source) &&
    cmake -S "$work/source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-${triple%%-*}.cmake" \
      -DQVT_MINGW_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$install" -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build "$work/build" -j "$(nproc)" &&
    cmake --install "$work/build"
  } >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "ERROR: building $pkg for $triple failed; full log: $log" >&2
    exit 1
  fi
  # Keep only the source archives; the trees are not needed again.
  rm -rf "$work/build" "$work/source"
  echo "$version" >"$stamp"
}

# libjpeg-turbo with the IJG 6b interface (JPEG_LIB_VERSION 62), no SIMD
# (it would need nasm for Windows objects), no TurboJPEG API, static only.
for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
  build_source $triple libjpeg-turbo -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_JPEG7=OFF
  build_source $triple libsquish -DBUILD_SQUISH_WITH_OPENMP=OFF -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_SQUISH_EXTRA=OFF
done
