#!/usr/bin/env bash
# Whole-process CPU time (user + sys) of the console graph next to mpstat
# (Debian's sysstat), measured side by side in one run, with the ratios.
#   bench/console_cost.sh [path/to/mivane] [runs] [rounds]
# Every round (default 7) runs each command `runs` times (default 30) and
# takes the mean; the commands take turns within a round, and the report
# gives the median of the rounds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/cost_lib.sh"
mivane=${1:-$here/../build/app/mivane}
cost_setup "$mivane" "${2:-30}" "${3:-7}"

cost_commands=("MIVANE --logic selftest" "mpstat -P ALL 1 1"
               "MIVANE --frames 6 --interval 0.2" "MIVANE --frames 1 --interval 0.2"
               "mpstat -P ALL 1 6" "mpstat -P ALL 1 1")
cost_labels=("mivane --logic selftest" "mpstat -P ALL 1 1"
             "mivane --frames 6/1 --interval 0.2" "mpstat -P ALL 1 6/1")
cost_compare frame 5
