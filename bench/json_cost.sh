#!/usr/bin/env bash
# Whole-process CPU time (user + sys) of the JSON sample stream next to
# mpstat's own JSON output, measured side by side in one run, with the ratios.
#   bench/json_cost.sh [path/to/mivane] [runs] [rounds]
# Rounds and runs as in console_cost.sh.
# One-shot: one sample over 1 s each. Per extra sample: eleven samples minus
# one, divided by ten; mpstat takes whole seconds only, mivane 0.1 s (the
# pause costs no CPU time, so only the number of samples counts).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/cost_lib.sh"
mivane=${1:-$here/../build/app/mivane}
cost_setup "$mivane" "${2:-30}" "${3:-7}"

cost_commands=("MIVANE --logic json" "mpstat -P ALL -o JSON 1 1"
               "MIVANE --logic json --frames 11 --interval 0.1" "MIVANE --logic json --frames 1 --interval 0.1"
               "mpstat -P ALL -o JSON 1 11" "mpstat -P ALL -o JSON 1 1")
cost_labels=("mivane --logic json" "mpstat -P ALL -o JSON 1 1"
             "mivane --logic json --frames 11/1 --interval 0.1" "mpstat -P ALL -o JSON 1 11/1")
cost_compare sample 10
