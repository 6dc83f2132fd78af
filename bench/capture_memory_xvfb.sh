#!/usr/bin/env bash
# capture_memory_xvfb.sh: the peak resident memory of a large window capture,
# side by side with the picture's raw RGB size. Runs
# `mivane --geometry 7680x4320 --screenshot` under a private Xvfb and checks
# the goal: peak resident memory (VmHWM, from /usr/bin/time -v) at most 2.5 x
# the raw RGB bytes (width x height x 3).
# usage: bench/capture_memory_xvfb.sh [build dir] [WIDTHxHEIGHT]
set -eu
build=${1:-build}
geometry=${2:-7680x4320}
mivane="$build/app/mivane"
[ -x "$mivane" ] || { echo "capture_memory_xvfb: $mivane is not built" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "capture_memory_xvfb: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }

source "$(dirname "$0")/xvfb_lib.sh"
xvfb_private

/usr/bin/time -v -o "$work/time" \
  "$mivane" --geometry "$geometry" --quiet --screenshot "$work/shot.png" >/dev/null
peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time")
width=${geometry%x*}
height=${geometry#*x}
awk -v kb="$peak_kb" -v w="$width" -v h="$height" -v file="$(wc -c <"$work/shot.png")" 'BEGIN {
  raw = w * h * 3 / 1048576; peak = kb / 1024
  printf "capture_memory_xvfb: %dx%d picture: raw RGB %.1f MiB, file %.1f MiB\n", w, h, raw, file / 1048576
  printf "capture_memory_xvfb: peak resident %.1f MiB = %.2f x raw (goal <= 2.5 x): %s\n",
         peak, peak / raw, peak / raw <= 2.5 ? "met" : "MISSED"
  exit !(peak / raw <= 2.5)
}'
