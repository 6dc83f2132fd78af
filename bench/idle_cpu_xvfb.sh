#!/usr/bin/env bash
# idle_cpu_xvfb.sh: runs the event benchmarks against a private Xvfb and checks
# their goals: a window idle in XNextEvent for 5 s costs at most 10 ms of CPU,
# and a close request reaches XNextEvent in under 1 ms (median).
# usage: bench/idle_cpu_xvfb.sh [build dir]   (configured with -DMIVANE_BENCH=ON)
set -eu
build=${1:-build}
idle="$build/bench/idle_cpu_xvfb_bench"
latency="$build/bench/event_latency_xvfb_bench"
for program in "$idle" "$latency"; do
  [ -x "$program" ] || { echo "idle_cpu_xvfb: $program is not built" >&2; exit 2; }
done

source "$(dirname "$0")/xvfb_lib.sh"
xvfb_private

# A counter as the console prints it ("cpu_ms=1.25", "median_us=1.2k"), in plain units.
figure() {
  echo "$1" | grep -o "$2=[0-9.]*[kMG]\{0,1\}" | tail -n 1 | cut -d= -f2 |
    awk '/k$/ { print $0 * 1e3; next } /M$/ { print $0 * 1e6; next } /G$/ { print $0 * 1e9; next } { print $0 + 0 }'
}
# check NAME VALUE LIMIT UNIT: VALUE must be below LIMIT (or equal when allowed).
check() {
  if [ -z "$2" ] || ! awk -v v="$2" -v l="$3" -v eq="$5" 'BEGIN { exit !(v < l || (eq && v == l)) }'; then
    echo "idle_cpu_xvfb: $1 ${2:-?} $4, goal $6: MISSED" >&2
    status=1
  else
    echo "idle_cpu_xvfb: $1 $2 $4 (goal $6): met"
  fi
}

status=0
out=$("$idle")
echo "$out"
check "idle CPU over 5 s" "$(figure "$out" cpu_ms)" 10 ms 1 "<= 10 ms"
out=$("$latency")
echo "$out"
check "median event latency" "$(figure "$out" median_us)" 1000 us "" "< 1000 us"
exit $status
