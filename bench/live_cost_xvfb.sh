#!/usr/bin/env bash
# live_cost_xvfb.sh: the CPU that `mivane --live` (default 1 s interval) uses
# over 30 s next to `xosview +cpus` over the same 30 s, both on one private
# Xvfb, one after the other, measured by window_probe (the run time of the
# program's threads once its window is painted). Goal: mivane <= 0.2x xosview.
# usage: bench/live_cost_xvfb.sh [build dir] [seconds, default 30]
#   (configured with -DMIVANE_BENCH=ON)
set -euo pipefail

build=${1:-build}
seconds=${2:-30}
probe="$build/bench/window_probe"
mivane="$build/app/mivane"
for program in "$probe" "$mivane"; do
  [[ -x $program ]] || { echo "live_cost_xvfb: $program is not built" >&2; exit 2; }
done
command -v xosview >/dev/null || { echo "live_cost_xvfb: xosview not found (Debian package xosview)" >&2; exit 2; }

source "$(dirname "$0")/xvfb_lib.sh"
xvfb_private

# measure NAME -- command...: the probe's line for one run, its median line
# (the same values) kept as $work/NAME.
measure() {
  local name=$1
  shift
  echo "== $name"
  "$probe" --runs 1 --idle "$seconds" "$@" | tee "$work/$name.out"
  grep '^median ' "$work/$name.out" >"$work/$name"
}
measure mivane_live --title "mivane - util_slabform" -- "$mivane" --live
measure mivane_live_nord --title "mivane - util_slabform" -- "$mivane" --live --theme nord
measure xosview -- xosview +cpus
echo

awk -v seconds="$seconds" -v display="$DISPLAY" -v plain="$work/mivane_live" \
    -v nord="$work/mivane_live_nord" -v xo="$work/xosview" '
function load(file, into,   line, n, i, pair, fields) {
  if ((getline line < file) <= 0) return
  n = split(line, fields, " ")
  for (i = 2; i <= n; i++) { split(fields[i], pair, "="); into[pair[1]] = pair[2] + 0 }
}
BEGIN {
  load(plain, m); load(nord, n); load(xo, x)
  printf "CPU over %d s once painted, on a private Xvfb (%s)\n", seconds, display
  printf "%-28s %12s %18s %14s\n", "", "mivane --live", "mivane --live nord", "xosview +cpus"
  printf "%-28s %12.2f %18.2f %14.2f\n", "thread run time, ms", m["idle_cpu_ms"], n["idle_cpu_ms"], x["idle_cpu_ms"]
  printf "%-28s %12.0f %18.0f %14.0f\n", "utime+stime, ms (10 ms ticks)", m["idle_tick_ms"], n["idle_tick_ms"], x["idle_tick_ms"]
  printf "%-28s %12.2f %18.2f %14.2f\n", "peak RSS (VmHWM), MB", m["hwm_kb"] / 1024, n["hwm_kb"] / 1024, x["hwm_kb"] / 1024
  ratio = (x["idle_cpu_ms"] > 0) ? m["idle_cpu_ms"] / x["idle_cpu_ms"] : -1
  ratio_nord = (x["idle_cpu_ms"] > 0) ? n["idle_cpu_ms"] / x["idle_cpu_ms"] : -1
  printf "ratio mivane --live / xosview: %.3f (nord %.3f)\n", ratio, ratio_nord
  printf "goal CPU <= 0.2x xosview: %s\n", (ratio >= 0 && ratio <= 0.2) ? "met" : "MISSED"
}'
