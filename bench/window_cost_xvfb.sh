#!/usr/bin/env bash
# window_cost_xvfb.sh: the whole-process cost of mivane's window next to
# `xosview +cpus` on a private Xvfb: time from process start to the window
# mapped and painted, peak resident memory and CPU while idle for 5 s (medians
# of 7 runs, taken by window_probe), with the ratios mivane/xosview. The
# programs take turns, one run each per round, so that a change in the
# machine's load during the benchmark falls on all of them alike. mivane
# runs with its face cache filled by an earlier start, as a user's start does,
# and once more without one (a first start: fontconfig is read every run).
# usage: bench/window_cost_xvfb.sh [build dir]   (configured with -DMIVANE_BENCH=ON)
set -euo pipefail

build=${1:-build}
probe="$build/bench/window_probe"
mivane="$build/app/mivane"
runs=7
idle=5
for program in "$probe" "$mivane"; do
  [[ -x $program ]] || { echo "window_cost_xvfb: $program is not built" >&2; exit 2; }
done
have_xosview=1
if ! command -v xosview >/dev/null; then
  have_xosview=0
  echo "window_cost_xvfb: xosview not found (Debian package xosview): its column is skipped"
fi

source "$(dirname "$0")/xvfb_lib.sh"
xvfb_private
# A cache directory of the run's own, filled by one start before the measured ones.
export XDG_CACHE_HOME="$work/cache"
"$mivane" --screenshot="$work/primed.png" >/dev/null 2>&1 || true

# measure NAME [probe options] -- command...: one run, its line printed under
# NAME and its figures added to $work/NAME, one line per run.
measure() {
  local name=$1
  shift
  "$probe" --runs 1 --idle "$idle" "$@" >"$work/last"
  sed -n "s/^run 1:/$name:/p" "$work/last"
  grep '^median ' "$work/last" >>"$work/$name"
}
for ((round = 1; round <= runs; round++)); do
  echo "== round $round"
  measure mivane --title "mivane - util_slabform" -- "$mivane"
  measure mivane_nord --title "mivane - util_slabform" -- "$mivane" --theme nord
  # A cache directory that cannot be made (under a device): no start finds or keeps its faces.
  measure mivane_first --title "mivane - util_slabform" --env XDG_CACHE_HOME=/dev/null/cache \
    -- "$mivane"
  if ((have_xosview)); then measure xosview -- xosview +cpus; fi
done
echo

awk -v have_x="$have_xosview" -v runs="$runs" -v idle="$idle" -v display="$DISPLAY" \
    -v plain="$work/mivane" -v nord="$work/mivane_nord" -v first="$work/mivane_first" \
    -v xo="$work/xosview" '
# The median of every figure over the lines of `file`.
function load(file, into,   line, count, n, i, j, pair, fields, value, key, keys, sorted, v) {
  while ((getline line < file) > 0) {
    count++
    n = split(line, fields, " ")
    for (i = 2; i <= n; i++) {
      split(fields[i], pair, "=")
      keys[pair[1]] = 1
      value[pair[1], count] = pair[2] + 0
    }
  }
  for (key in keys) {
    for (i = 1; i <= count; i++) {  # an insertion sort of the values
      v = value[key, i]
      for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
      sorted[j + 1] = v
    }
    into[key] = count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
  }
}
function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
function row(label, key, scale, format) {
  printf "%-26s %12s %16s %14s %14s %10s\n", label, sprintf(format, m[key] * scale),
         sprintf(format, n[key] * scale), sprintf(format, f[key] * scale),
         have_x ? sprintf(format, x[key] * scale) : "skipped", have_x ? ratio(m[key], x[key]) : "-"
}
function verdict(ok) { return ok ? "met" : "MISSED" }
# goal(text, value, reference, factor, unit, scale): value <= factor x reference.
function goal(text, value, reference, factor, unit, scale) {
  printf "goal %s <= %.1fx xosview (%.2f %s): %.2f %s, %.2fx, %s\n", text, factor,
         reference * scale, unit, value * scale, unit, value / reference,
         verdict(value <= factor * reference)
}
BEGIN {
  load(plain, m); load(nord, n); load(first, f); if (have_x) load(xo, x)
  printf "Window cost on a private Xvfb (%s), median of %d runs\n", display, runs
  printf "%-26s %12s %16s %14s %14s %10s\n", "", "mivane", "mivane (nord)", "first start",
         "xosview +cpus", "ratio"
  row("start to mapped, ms", "map_ms", 1, "%.2f")
  row("start to first paint, ms", "first_paint_ms", 1, "%.2f")
  row("start to painted, ms", "painted_ms", 1, "%.2f")
  row("CPU until painted, ms", "start_cpu_ms", 1, "%.2f")
  row("peak RSS (VmHWM), MB", "hwm_kb", 1 / 1024, "%.2f")
  row("idle CPU in " idle " s, ms", "idle_cpu_ms", 1, "%.3f")
  row("  utime+stime, ms", "idle_tick_ms", 1, "%.0f")
  print "(ratio: mivane without theme / xosview; first start: mivane without theme and without"
  print " its face cache; idle CPU is the run time of its threads, the utime+stime line from"
  print " /proc/PID/stat counts whole clock ticks of 10 ms)"
  # Without xosview the reference figures of this machine stand in.
  start_ref = have_x ? x["painted_ms"] : 20; hwm_ref = have_x ? x["hwm_kb"] : 5.5 * 1024
  goal("start to painted", m["painted_ms"], start_ref, 0.7, "ms", 1)
  goal("peak RSS", m["hwm_kb"], hwm_ref, 1.5, "MB", 1 / 1024)
  printf "goal idle CPU under 1 ms in %d s: %.3f ms, %s\n", idle, m["idle_cpu_ms"],
         verdict(m["idle_cpu_ms"] < 1)
}'
