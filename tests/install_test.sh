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
         share/icons/hicolor/scalable/apps/mivane.svg share/icons/hicolor/48x48/apps/mivane.png \
         share/doc/mivane/copyright share/doc/mivane/changelog.gz; do
  if [ ! -s "$prefix/$f" ]; then echo "missing: $f"; failed=1; fi
done
version=$(env -u DISPLAY "$prefix/bin/mivane" --version)
[ "$version" = "mivane 1.0.0" ] || { echo "--version said: $version"; failed=1; }
exit $failed
