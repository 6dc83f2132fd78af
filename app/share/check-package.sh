#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags (build-package.sh),
# checks it with lintian --pedantic (no warnings, no hardening tags), checks
# that it depends, with the shlibs minimum version, on every library the
# program opens at run time, installs it, runs it from PATH and removes it again.
# usage: app/share/check-package.sh BUILD_DIR   (as root; the package goes to BUILD_DIR/deb)
set -euo pipefail
shopt -s nullglob
here=$(cd "$(dirname "$0")" && pwd)

deb=$(bash "$here/build-package.sh" "$1")
echo "$deb"
tags=$(lintian --pedantic --display-info --fail-on error,warning,pedantic "$deb" 2>/dev/null) ||
  { echo "$tags" >&2; echo "lintian found problems" >&2; exit 1; }
if grep -q 'hardening-' <<<"$tags"; then
  echo "$tags" >&2
  echo "lintian: the program is not built hardened" >&2
  exit 1
fi

# The window system's libraries are opened with dlopen, so dpkg-shlibdeps
# cannot see them: every soname the program opens must come from a dependency
# whose minimum version is the one the library's package declares for it.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//')
for soname in $(grep -o 'lib[a-z0-9-]*\.so\.[0-9]*' "$here/../../x11_win32/native/window_libs.h"); do
  package=$(dpkg -S "*/$soname" 2>/dev/null | head -n1 | cut -d: -f1)
  [[ -n $package ]] || { echo "no installed package holds $soname" >&2; exit 1; }
  files=(/var/lib/dpkg/info/"$package"[.:]*shlibs)  # PACKAGE.shlibs or PACKAGE:ARCH.shlibs
  ((${#files[@]})) || { echo "$package has no shlibs file" >&2; exit 1; }
  # A shlibs line: library name, soname version, dependency ("libxcb 1 libxcb1 (>= 1.12)").
  shlibs=$(awk -v lib="${soname%.so.*}" -v so="${soname##*.so.}" \
    '$1 == lib && $2 == so { $1 = $2 = ""; sub(/^ +/, ""); print; exit }' "${files[@]}")
  [[ -n $shlibs ]] || { echo "no shlibs entry for $soname in $package" >&2; exit 1; }
  grep -qxF "$shlibs" <<<"$depends" ||
    { echo "Depends lacks '$shlibs' (for $soname)" >&2; exit 1; }
done

DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -q mivane >/dev/null' EXIT
[[ $(command -v mivane) == /usr/bin/mivane ]]
env -u DISPLAY mivane --logic selftest | tail -n1
