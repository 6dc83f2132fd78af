#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks it with lintian, checks
# that it depends on every library the program opens at run time, installs it,
# runs it from PATH and removes it again.
# usage: app/share/check-package.sh BUILD_DIR   (as root)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

rm -f "$build"/mivane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/mivane_*.deb)
echo "$deb"
lintian --fail-on error "$deb" 2>/dev/null

# The window system's libraries are opened with dlopen, so dpkg-shlibdeps
# cannot see them: every soname the program opens must come from a dependency.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for soname in $(grep -o 'lib[a-z0-9-]*\.so\.[0-9]*' "$here/../../x11_win32/native/window_libs.h"); do
  package=$(dpkg -S "*/$soname" 2>/dev/null | head -n1 | cut -d: -f1)
  [[ -n $package ]] || { echo "no installed package holds $soname" >&2; exit 1; }
  grep -qx "$package" <<<"$depends" ||
    { echo "Depends lacks $package (for $soname)" >&2; exit 1; }
done

DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -q mivane >/dev/null' EXIT
[[ $(command -v mivane) == /usr/bin/mivane ]]
env -u DISPLAY mivane --logic selftest | tail -n1
