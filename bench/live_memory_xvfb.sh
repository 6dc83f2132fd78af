#!/usr/bin/env bash
# live_memory_xvfb.sh: whether a long run of `mivane --live` keeps its resident
# memory and open descriptors flat. Runs it on a private Xvfb at a short
# interval, samples VmRSS and the descriptor count every few seconds, and
# prints the least-squares slopes per hour, over the whole run and after the
# warm-up in which the caches fill (goal: flat after it, that is under 100 kB
# and 1 descriptor per hour).
# usage: bench/live_memory_xvfb.sh [build dir] [seconds, default 3600] [interval, default 0.1]
#   LIVE_MEMORY_EVERY: seconds between two samples (default 10)
#   LIVE_MEMORY_WARMUP: seconds left out of the second pair of slopes (default:
#   the first half of the run. New texts keep arriving in the text-width cache,
#   a few a second at 0.1 s, until it holds its 8193 entries after about 20
#   minutes; it is emptied and fills once more, and the heap settles at that
#   size)
set -euo pipefail

build=${1:-build}
seconds=${2:-3600}
interval=${3:-0.1}
every=${LIVE_MEMORY_EVERY:-10}
warmup=${LIVE_MEMORY_WARMUP:-$((seconds / 2))}
mivane="$build/app/mivane"
[[ -x $mivane ]] || { echo "live_memory_xvfb: $mivane is not built" >&2; exit 2; }

source "$(dirname "$0")/xvfb_lib.sh"
app=""
cleanup_more() {
  if [[ -n $app ]]; then kill "$app" 2>/dev/null || true; fi
}
xvfb_private

"$mivane" --live --interval "$interval" >"$work/out" 2>"$work/err" &
app=$!
sleep 2  # past the start-up
echo "mivane --live --interval $interval (pid $app) on $DISPLAY for ${seconds} s, a sample every ${every} s"
echo "seconds  VmRSS_kB  fds"
started=$(date +%s.%N)
while :; do
  kill -0 "$app" 2>/dev/null || { echo "live_memory_xvfb: mivane ended early:" >&2; cat "$work/err" >&2; exit 1; }
  elapsed=$(awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }')
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app/status")
  fds=$(find "/proc/$app/fd" -mindepth 1 -maxdepth 1 | wc -l)
  echo "$elapsed $rss $fds" | tee -a "$work/samples"
  awk -v e="$elapsed" -v s="$seconds" 'BEGIN { exit !(e >= s) }' && break
  sleep "$every"
done
ticks=$(awk '{ print $14 + $15 }' "/proc/$app/stat")

awk -v hz="$(getconf CLK_TCK)" -v ticks="$ticks" -v interval="$interval" -v warmup="$warmup" '
{ t[NR] = $1; rss[NR] = $2; fds[NR] = $3 }
# Least squares over the samples taken at `from` seconds or later, per hour.
function slope(y, from,   i, st, sy, stt, sty, n) {
  for (i = 1; i <= NR; i++) {
    if (t[i] < from) continue
    n++; st += t[i]; sy += y[i]; stt += t[i] * t[i]; sty += t[i] * y[i]
  }
  return (n * stt - st * st) > 0 ? (n * sty - st * sy) / (n * stt - st * st) * 3600 : 0
}
END {
  printf "\n%d samples over %.0f s at a %s s interval (about %d refreshes), CPU %.1f s\n", NR, t[NR],
         interval, t[NR] / interval, ticks / hz
  printf "VmRSS: %d kB at the start, %d kB at the end\n", rss[1], rss[NR]
  printf "descriptors: %d at the start, %d at the end\n", fds[1], fds[NR]
  printf "slope over the whole run: VmRSS %+.1f kB/hour, descriptors %+.2f/hour\n", slope(rss, 0), slope(fds, 0)
  r = slope(rss, warmup); f = slope(fds, warmup)
  printf "slope after %d s of warm-up: VmRSS %+.1f kB/hour, descriptors %+.2f/hour\n", warmup, r, f
  printf "goal flat after the warm-up (|VmRSS| < 100 kB/hour, |descriptors| < 1/hour): %s\n",
         (r < 100 && r > -100 && f < 1 && f > -1) ? "met" : "MISSED"
}' "$work/samples"
