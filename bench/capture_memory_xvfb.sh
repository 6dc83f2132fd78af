#!/usr/bin/env bash
# capture_memory_xvfb.sh: the cost of a large window capture beside
# ImageMagick's `import -window root` of the same screen. On a private Xvfb
# of the picture's size it runs `mivane --geometry WxH --screenshot` and,
# with mivane's window on the screen, `import -window root`, each three
# times in turns, and checks the goals on the medians: mivane's CPU time
# (user + sys) at most 0.3 x import's, and its peak resident memory (VmHWM,
# from /usr/bin/time -v) at most 2.5 x the raw RGB bytes (width x height x 3).
# usage: bench/capture_memory_xvfb.sh [build dir] [WIDTHxHEIGHT]
set -eu
build=${1:-build}
geometry=${2:-7680x4320}
runs=3
mivane="$build/app/mivane"
[ -x "$mivane" ] || { echo "capture_memory_xvfb: $mivane is not built" >&2; exit 2; }
for tool in /usr/bin/time import xdotool; do
  command -v "$tool" >/dev/null ||
    { echo "capture_memory_xvfb: $tool is missing (bash .ci/deps bench)" >&2; exit 2; }
done

source "$(dirname "$0")/xvfb_lib.sh"
xvfb_private "${geometry}x24"
export XDG_CACHE_HOME="$work/cache"  # filled by the first start, as a user's is
shown=""
cleanup_more() { if [[ -n $shown ]]; then kill "$shown" 2>/dev/null || true; fi; }

# run NAME command...: one run under /usr/bin/time, its CPU seconds and peak
# kilobytes appended to $work/NAME.
run() {
  local name=$1
  shift
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null
  awk -F': *' '/User time/ { cpu += $2 } /System time/ { cpu += $2 }
               /Maximum resident/ { kb = $2 } END { print cpu, kb }' "$work/time" >>"$work/$name"
}

for ((round = 1; round <= runs; round++)); do
  run mivane "$mivane" --geometry "$geometry" --quiet --screenshot "$work/shot.png"
  "$mivane" --geometry "$geometry" >/dev/null &
  shown=$!
  xdotool search --sync --onlyvisible --name "mivane - util_slabform" >/dev/null
  run import import -window root "$work/import.png"
  kill "$shown"
  wait "$shown" 2>/dev/null || true
  shown=""
done

width=${geometry%x*}
height=${geometry#*x}
awk -v w="$width" -v h="$height" -v file="$(wc -c <"$work/shot.png")" -v runs="$runs" \
    -v mine="$work/mivane" -v peer="$work/import" '
function median(file, column,   n, v, i, j, x, sorted) {
  while ((getline line < file) > 0) { split(line, v, " "); x = v[column] + 0
    for (j = ++n - 1; j >= 1 && sorted[j] > x; j--) sorted[j + 1] = sorted[j]
    sorted[j + 1] = x }
  close(file)
  return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
}
BEGIN {
  raw = w * h * 3 / 1048576
  cpu = median(mine, 1); peak = median(mine, 2) / 1024
  import_cpu = median(peer, 1); import_peak = median(peer, 2) / 1024
  printf "capture_memory_xvfb: %dx%d picture: raw RGB %.1f MiB, file %.1f MiB (medians of %d runs)\n",
         w, h, raw, file / 1048576, runs
  printf "capture_memory_xvfb: CPU: mivane --screenshot %.2f s, import -window root %.2f s = %.2f x (goal <= 0.3 x): %s\n",
         cpu, import_cpu, cpu / import_cpu, cpu / import_cpu <= 0.3 ? "met" : "MISSED"
  printf "capture_memory_xvfb: peak resident: mivane %.1f MiB = %.2f x raw (goal <= 2.5 x): %s; import %.1f MiB\n",
         peak, peak / raw, peak / raw <= 2.5 ? "met" : "MISSED", import_peak
  exit !(cpu / import_cpu <= 0.3 && peak / raw <= 2.5)
}'
