#!/usr/bin/env bash
# Builds mivane's Debian package with Debian's hardening flags (dpkg-buildflags:
# fortify, stack protector, relro, bindnow) in its own build tree, BUILD_DIR/deb,
# and prints the package's path.
# usage: app/share/build-package.sh [BUILD_DIR]   (default: build; JOBS=N to
# build with N jobs instead of one per processor)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build}
mkdir -p "$build"
tree=$(cd "$build" && pwd)/deb

# As Debian's own CMake builds do: no build type of CMake's, the flags from
# dpkg-buildflags, the preprocessor's appended to the compilers' (CMake reads
# CFLAGS, CXXFLAGS and LDFLAGS but not CPPFLAGS).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flag() { (cd "$source_dir" && dpkg-buildflags --get "$1"); }
cppflags=$(flag CPPFLAGS)
export CFLAGS="$(flag CFLAGS) $cppflags"
export CXXFLAGS="$(flag CXXFLAGS) $cppflags"
export LDFLAGS="$(flag LDFLAGS)"
# Each step's output is shown only when it fails.
quiet() { local log; log=$("$@" 2>&1) || { echo "$log" >&2; return 1; }; }
rm -rf "$tree"
quiet cmake -S "$source_dir" -B "$tree" -DCMAKE_BUILD_TYPE=None -DMIVANE_TESTS=OFF
quiet cmake --build "$tree" -j"${JOBS:-$(nproc)}"
(cd "$tree" && quiet cpack -G DEB)
ls "$tree"/mivane_*.deb
