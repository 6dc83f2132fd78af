#!/bin/sh
# Redraws the README's picture: mivane's window (Nord theme) under a private
# Xvfb, saved by mivane --screenshot and recompressed to keep the file small.
# usage: app/share/refresh-screenshot.sh [BUILD_DIR]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
mivane="$build/app/mivane"
[ -x "$mivane" ] || { echo "no $mivane: build first (cmake --build $build)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert is missing (apt-get install imagemagick)" >&2; exit 1; }

tmp=$(mktemp -d)
exec 3>"$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 50); do [ -s "$tmp/displayfd" ] && break; sleep 0.1; done
display=:$(head -n1 "$tmp/displayfd")

DISPLAY=$display "$mivane" --theme nord --quiet --screenshot "$tmp/shot.png" >/dev/null
convert "$tmp/shot.png" -strip -define png:compression-level=9 "$here/screenshot.png"
echo "wrote $here/screenshot.png ($(wc -c <"$here/screenshot.png") bytes)"
