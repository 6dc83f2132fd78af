#!/bin/sh
# Installs the build tree into a temporary prefix and checks what lands there.
# usage: install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
for f in bin/mivane share/man/man1/mivane.1.gz share/applications/mivane.desktop \
         share/icons/hicolor/scalable/apps/mivane.svg \
         share/doc/mivane/copyright share/doc/mivane/changelog.gz; do
  if [ ! -s "$prefix/$f" ]; then echo "missing: $f"; failed=1; fi
done
# The icon at every usual hicolor size, each with an alpha channel (PNG colour
# type 6, the byte after IHDR's size and bit depth).
for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/mivane.png"
  [ -s "$icon" ] || { echo "missing: $icon"; failed=1; continue; }
  header=$(od -An -tu1 -j16 -N10 "$icon" | tr -s ' ' | sed 's/^ //; s/ $//')
  side="0 0 $((size >> 8)) $((size & 255))"  # big-endian width and height
  [ "$header" = "$side $side 8 6" ] || { echo "$icon: not ${size}x$size RGBA ($header)"; failed=1; }
done
# Docks group the window with its launcher by the window's class.
grep -qx 'StartupWMClass=TamselXWin32' "$prefix/share/applications/mivane.desktop" ||
  { echo "mivane.desktop: no StartupWMClass=TamselXWin32"; failed=1; }
version=$(env -u DISPLAY "$prefix/bin/mivane" --version)
[ "$version" = "mivane 1.0.0" ] || { echo "--version said: $version"; failed=1; }
exit $failed
