#!/usr/bin/env bash
# live_update_xvfb.sh: one live refresh of mivane beside one update of
# `xosview +cpus`, on /proc/stat fixtures of 16, 256 and 4096 CPUs, both
# windows 760 x 560 on one private Xvfb; rounds interleaved, medians printed.
#  - mivane's refresh, in-process (live_refresh_xvfb_bench: reading, shares,
#    changed cells drawn and presented, up to the server's answer; and the
#    CPU of that alone), beside xosview's CPU per update: its CPU over the run
#    (window_probe) divided by its 10 updates a second (its default
#    samplesPerSec), which leaves out the server's drawing. Also at 8, 128 and
#    2048 CPUs, for the marginal cost of a CPU at 16, 256 and 4096: what the
#    upper half of the CPUs adds, per CPU.
#  - Measured alike, the CPU of each program and of the X server per update:
#    `mivane --live --interval 0.1` and xosview, each under window_probe for
#    the same seconds, on a fixture that gains a second of ticks every 100 ms.
#  - The peak resident memory of `mivane --live` at 4096 CPUs beside 16.
# Both read the fixture as /proc/stat in a private mount namespace (root only).
# Goals: <= 0.5x xosview at 16 CPUs, <= 0.1x at 256; memory <= 1.5x.
# usage: bench/live_update_xvfb.sh [build dir] [rounds, default 7] [seconds of each program, default 5]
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

# on_fixture NAME N -- command...: the command under window_probe for
# $seconds on a ticking fixture of N CPUs; appends "N cpu_ms server_cpu_ms
# hwm_kb" (per second of the probe) to $work/NAME. A window that never shows
# gives no line.
on_fixture() {
  local name=$1 n=$2
  shift 3
  start_ticker "$n"
  "$probe" --runs 1 --idle "$seconds" --also "$xvfb_server" "${probe_args[@]}" -- \
    unshare -m sh -c 'mount --bind "$0" /proc/stat && exec "$@"' "$work/stat" "$@" 2>/dev/null |
    grep '^median ' | awk -v n="$n" -v s="$seconds" '{
      for (i = 2; i <= NF; i++) { split($i, p, "="); v[p[1]] = p[2] }
      print n, v["idle_cpu_ms"] / s, v["also_cpu_ms"] / s, v["hwm_kb"] }' >>"$work/$name" || true
  stop_ticker
}

for ((round = 1; round <= rounds; round++)); do
  for n in 8 16 128 256 2048 4096; do
    LIVE_BENCH_CPUS=$n "$bench" --benchmark_filter='BM_LiveRefreshXvfb/theme:0' 2>/dev/null |
      awk -v n="$n" '/BM_LiveRefreshXvfb/ {
        for (i = 1; i <= NF; i++) { split($i, p, "="); v[p[1]] = p[2] }
        print n, v["ms_per_refresh"], v["cpu_ms"] + v["server_cpu_ms"], v["cpu_ms"] }' >>"$work/refresh" || true
  done
  for n in 16 256 4096; do
    probe_args=()
    on_fixture xosview "$n" -- xosview +cpus -geometry 760x560
    probe_args=(--title "mivane - util_slabform")
    on_fixture mivane "$n" -- "$mivane" --live --interval 0.1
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
FILENAME ~ /refresh$/ { r[$1, ++rc[$1]] = $2; rcpu[$1, rc[$1]] = $3; own[$1, rc[$1]] = $4 }
FILENAME ~ /xosview$/ { xc[$1]++; x[$1, xc[$1]] = $2 / 10; xs[$1, xc[$1]] = ($2 + $3) / 10 }
FILENAME ~ /mivane$/ { mc[$1]++; m[$1, mc[$1]] = ($2 + $3) / 10; hwm[$1, mc[$1]] = $4 }
END {
  split("16 256 4096", ns, " ")
  printf "one refresh on a fixture that changes, private Xvfb (%s), medians of %d rounds\n", display, rounds
  printf "%6s %20s %22s %8s %20s %8s\n", "CPUs", "mivane refresh, ms", "xosview CPU/update, ms", "ratio", "mivane CPU/refresh", "ratio"
  for (k = 1; k <= 3; k++) {
    n = ns[k]; t[n] = median(r, n, rc[n]); xo[n] = median(x, n, xc[n]); o[n] = median(own, n, rc[n])
    printf "%6d %20.3f %22.3f %8.3f %20.3f %8.3f\n", n, t[n], xo[n], (xo[n] > 0 ? t[n] / xo[n] : -1), o[n], (xo[n] > 0 ? o[n] / xo[n] : -1)
  }
  printf "(mivane: the refresh up to the answer of the X server, and the CPU of mivane alone in it; xosview: its CPU alone)\n"
  printf "\nCPU per update of each program and its X server, both measured alike (10 a second):\n"
  printf "%6s %20s %22s %8s %22s\n", "CPUs", "mivane --live, ms", "xosview +cpus, ms", "ratio", "mivane in-process, ms"
  for (k = 1; k <= 3; k++) {
    n = ns[k]; mm[n] = median(m, n, mc[n]); xx[n] = median(xs, n, xc[n])
    printf "%6d %20.3f %22.3f %8.3f %22.3f\n", n, mm[n], xx[n], (xx[n] > 0 ? mm[n] / xx[n] : -1), median(rcpu, n, rc[n])
  }
  printf "\nmarginal cost of a CPU (what the upper half of the CPUs adds to a refresh, per CPU):\n"
  for (k = 1; k <= 3; k++) {
    n = ns[k]; half = n / 2
    printf "  at %4d CPUs: %.3f us\n", n, (t[n] - median(r, half, rc[half])) / half * 1000
  }
  printf "goal at 16 CPUs <= 0.5x xosview: refresh %s, own CPU %s, with the X server %s\n",
         (t[16] <= 0.5 * xo[16] ? "met" : "MISSED"), (o[16] <= 0.5 * xo[16] ? "met" : "MISSED"),
         (mm[16] <= 0.5 * xx[16] ? "met" : "MISSED")
  printf "goal at 256 CPUs <= 0.1x xosview: refresh %s, own CPU %s, with the X server %s\n",
         (t[256] <= 0.1 * xo[256] ? "met" : "MISSED"), (o[256] <= 0.1 * xo[256] ? "met" : "MISSED"),
         (mm[256] <= 0.1 * xx[256] ? "met" : "MISSED")
  small = median(hwm, 16, mc[16]); large = median(hwm, 4096, mc[4096])
  printf "peak RSS of mivane --live: %.1f MB at 16 CPUs, %.1f MB at 4096 (%.2fx); goal <= 1.5x: %s\n",
         small / 1024, large / 1024, (small > 0 ? large / small : -1), (large <= 1.5 * small ? "met" : "MISSED")
}' "$work/refresh" "$work/xosview" "$work/mivane"
