#!/usr/bin/env bash
# Whole-process CPU time (user + sys) of the console graph next to mpstat
# (Debian's sysstat), measured side by side in one run, with the ratios.
#   bench/console_cost.sh [path/to/mivane] [runs]
# The mean of `runs` runs (default 30) is taken for every command.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/cost_lib.sh"
mivane=${1:-$here/../build/app/mivane}
cost_setup "$mivane" "${2:-30}"

one_mivane=$(cost "$mivane" --logic selftest)
one_mpstat=$(cost mpstat -P ALL 1 1)
six_mivane=$(cost "$mivane" --frames 6 --interval 0.2)
first_mivane=$(cost "$mivane" --frames 1 --interval 0.2)
six_mpstat=$(cost mpstat -P ALL 1 6)
first_mpstat=$(cost mpstat -P ALL 1 1)

cost_report frame 5 "$one_mivane" "$one_mpstat" "$six_mivane" "$first_mivane" "$six_mpstat" "$first_mpstat" \
  "mivane --logic selftest" "mpstat -P ALL 1 1" \
  "mivane --frames 6/1 --interval 0.2" "mpstat -P ALL 1 6/1"
