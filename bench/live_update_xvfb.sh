#!/usr/bin/env bash
# live_update_xvfb.sh: one live refresh of mivane beside one update of
# `xosview +cpus`, on /proc/stat fixtures of 16, 256 and 4096 CPUs that gain a
# second of ticks every 100 ms, on one private Xvfb; rounds interleaved,
# medians printed. mivane's refresh is timed in-process by
# live_refresh_xvfb_bench (reading, shares, changed cells drawn and
# presented, a round trip); xosview's update is its CPU time over the run
# (window_probe) divided by its 10 updates a second (its default
# samplesPerSec). Both read the fixture as /proc/stat in a private mount
# namespace (root only). Also: the per-CPU marginal cost of a refresh, and
# the peak resident memory of `mivane --live` at 4096 CPUs beside 16.
# Goals: <= 0.5x xosview at 16 CPUs, <= 0.1x at 256; memory <= 1.5x.
# usage: bench/live_update_xvfb.sh [build dir] [rounds, default 7] [seconds of xosview, default 5]
#   (configured with -DMIVANE_BENCH=ON)
set -euo pipefail

build=${1:-build}
rounds=${2:-7}
seconds=${3:-5}
bench="$build/bench/live_refresh_xvfb_bench"
probe="$build/bench/window_probe"
mivane="$build/app/mivane"
for program in "$bench" "$probe" "$mivane"; do
  [[ -x $program ]] || { echo "live_update_xvfb: $program is not built" >&2; exit 2; }
done
command -v xosview >/dev/null || { echo "live_update_xvfb: xosview not found (Debian package xosview)" >&2; exit 2; }
unshare -m sh -c 'mount --bind /dev/null /proc/stat' 2>/dev/null ||
  { echo "live_update_xvfb: no private mount namespace (run as root)" >&2; exit 2; }

source "$(dirname "$0")/xvfb_lib.sh"
ticker=""
cleanup_more() {
  if [[ -n $ticker ]]; then kill "$ticker" 2>/dev/null || true; fi
}
xvfb_private 2000x1200x24

# fixture N STEP: a /proc/stat of N CPUs after STEP seconds, each CPU busy
# a share of its own that moves with the seconds, written in place.
fixture() {
  awk -v n="$1" -v step="$2" 'BEGIN {
    print "cpu  0 0 0 0 0 0 0 0 0 0"
    for (c = 0; c < n; c++) {
      user = 0; sys = 0; idle = 0
      for (s = 1; s <= step; s++) { b = (c * 37 + s * 11) % 100; user += b - int(b / 4); sys += int(b / 4); idle += 100 - b }
      printf "cpu%d %d 0 %d %d 0 0 0 0 0 0\n", c, user, sys, idle
    }
    print "intr 0"
  }' >"$work/stat.next"
  cat "$work/stat.next" >"$work/stat"
}
start_ticker() {
  fixture "$1" 1
  ( step=2; while :; do sleep 0.1; fixture "$1" "$step"; step=$((step + 1)); done ) &
  ticker=$!
}
stop_ticker() { kill "$ticker" 2>/dev/null || true; wait "$ticker" 2>/dev/null || true; ticker=""; }
on_fixture() { unshare -m sh -c 'mount --bind "$0" /proc/stat && exec "$@"' "$work/stat" "$@"; }

for ((round = 1; round <= rounds; round++)); do
  for n in 16 256 4096; do
    LIVE_BENCH_CPUS=$n "$bench" --benchmark_filter='BM_LiveRefreshXvfb/theme:0' 2>/dev/null |
      awk -v n="$n" '/BM_LiveRefreshXvfb/ { for (i = 1; i <= NF; i++) if ($i ~ /^ms_per_refresh=/) { split($i, p, "="); print n, p[2] } }' \
      >>"$work/mivane" || true
    start_ticker "$n"
    "$probe" --runs 1 --idle "$seconds" -- unshare -m sh -c 'mount --bind "$0" /proc/stat && exec "$@"' \
      "$work/stat" xosview +cpus 2>/dev/null | grep '^median ' |
      awk -v n="$n" -v s="$seconds" '{ for (i = 2; i <= NF; i++) { split($i, p, "="); if (p[1] == "idle_cpu_ms") print n, p[2] / (s * 10) } }' \
      >>"$work/xosview" || true  # a window that never shows gives no line
    stop_ticker
  done
  for n in 16 4096; do
    start_ticker "$n"
    "$probe" --runs 1 --idle 2 --title "mivane - util_slabform" -- unshare -m sh -c \
      'mount --bind "$0" /proc/stat && exec "$@"' "$work/stat" "$mivane" --live --interval 0.1 2>/dev/null |
      grep '^median ' | awk -v n="$n" '{ for (i = 2; i <= NF; i++) { split($i, p, "="); if (p[1] == "hwm_kb") print n, p[2] } }' \
      >>"$work/memory" || true
    stop_ticker
  done
  echo "round $round of $rounds done" >&2
done

awk -v rounds="$rounds" -v display="$DISPLAY" '
function median(list, key, count,   i, j, t, a) {
  for (i = 1; i <= count; i++) a[i] = list[key, i]
  for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  if (count == 0) return 0
  return count % 2 ? a[(count + 1) / 2] : (a[count / 2] + a[count / 2 + 1]) / 2
}
FILENAME ~ /mivane$/ { m[$1, ++mc[$1]] = $2 }
FILENAME ~ /xosview$/ { x[$1, ++xc[$1]] = $2 }
FILENAME ~ /memory$/ { r[$1, ++rc[$1]] = $2 }
END {
  split("16 256 4096", ns, " ")
  printf "one refresh on a fixture that changes, private Xvfb (%s), medians of %d rounds\n", display, rounds
  printf "%6s %16s %18s %8s %16s\n", "CPUs", "mivane ms", "xosview ms/update", "ratio", "mivane us/CPU"
  for (k = 1; k <= 3; k++) {
    n = ns[k]; mm[n] = median(m, n, mc[n]); xm[n] = median(x, n, xc[n])
    printf "%6d %16.3f %18.3f %8.3f %16.3f\n", n, mm[n], xm[n], (xm[n] > 0 ? mm[n] / xm[n] : -1), mm[n] / n * 1000
  }
  printf "marginal cost of a CPU: %.3f us from 16 to 256, %.3f us from 256 to 4096\n",
         (mm[256] - mm[16]) / 240 * 1000, (mm[4096] - mm[256]) / 3840 * 1000
  printf "goal at 16 CPUs <= 0.5x xosview: %s; at 256 CPUs <= 0.1x: %s\n",
         (mm[16] <= 0.5 * xm[16] ? "met" : "MISSED"), (mm[256] <= 0.1 * xm[256] ? "met" : "MISSED")
  small = median(r, 16, rc[16]); large = median(r, 4096, rc[4096])
  printf "peak RSS of mivane --live: %.1f MB at 16 CPUs, %.1f MB at 4096 (%.2fx); goal <= 1.5x: %s\n",
         small / 1024, large / 1024, (small > 0 ? large / small : -1), (large <= 1.5 * small ? "met" : "MISSED")
}' "$work/mivane" "$work/xosview" "$work/memory"
