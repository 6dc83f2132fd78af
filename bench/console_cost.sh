#!/usr/bin/env bash
# Whole-process CPU time (user + sys) of the console graph next to mpstat
# (Debian's sysstat), measured side by side in one run, with the ratios.
#   bench/console_cost.sh [path/to/mivane] [runs]
# The mean of `runs` runs (default 30) is taken for every command.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mivane=${1:-$here/../build/app/mivane}
runs=${2:-30}
command -v mpstat >/dev/null || { echo "console_cost: mpstat not found (apt-get install sysstat)" >&2; exit 1; }
[[ -x $mivane ]] || { echo "console_cost: $mivane is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/cpu_time" "$here/cpu_time.c"
parallel=$(nproc)

# Mean CPU microseconds of one run of the command.
cost() { "$work/cpu_time" "$runs" "$parallel" "$@"; }

one_mivane=$(cost "$mivane" --logic selftest)
one_mpstat=$(cost mpstat -P ALL 1 1)
six_mivane=$(cost "$mivane" --frames 6 --interval 0.2)
first_mivane=$(cost "$mivane" --frames 1 --interval 0.2)
six_mpstat=$(cost mpstat -P ALL 1 6)
first_mpstat=$(cost mpstat -P ALL 1 1)

awk -v om="$one_mivane" -v op="$one_mpstat" -v sm="$six_mivane" -v fm="$first_mivane" \
    -v sp="$six_mpstat" -v fp="$first_mpstat" -v runs="$runs" '
function verdict(ratio, goal) { return ratio <= goal ? "goal met" : "goal missed" }
BEGIN {
  printf "CPU time per process (user + sys), mean of %d runs, microseconds\n", runs
  printf "one-shot:        mivane --logic selftest %8.0f   mpstat -P ALL 1 1 %8.0f   ratio %.2f (goal <= 1.0, %s)\n",
         om, op, om / op, verdict(om / op, 1.0)
  em = (sm - fm) / 5; ep = (sp - fp) / 5
  if (ep <= 0) { printf "per extra frame: mpstat difference not measurable (%.0f)\n", ep; exit }
  printf "per extra frame: mivane                 %8.0f   mpstat            %8.0f   ratio %.2f (goal <= 0.5, %s)\n",
         em, ep, em / ep, verdict(em / ep, 0.5)
  printf "  (mivane --frames 6/1 --interval 0.2: %.0f / %.0f; mpstat -P ALL 1 6/1: %.0f / %.0f)\n", sm, fm, sp, fp
}'
