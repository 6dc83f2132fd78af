#!/usr/bin/env bash
# Whole-process CPU time (user + sys) of the JSON sample stream next to
# mpstat's own JSON output, measured side by side in one run, with the ratios.
#   bench/json_cost.sh [path/to/mivane] [runs]
# One-shot: one sample over 1 s each. Per extra sample: six samples minus one,
# divided by five; mpstat takes whole seconds only, mivane 0.2 s (the pause
# costs no CPU time, so only the number of samples counts).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/cost_lib.sh"
mivane=${1:-$here/../build/app/mivane}
cost_setup "$mivane" "${2:-30}"

one_mivane=$(cost "$mivane" --logic json)
one_mpstat=$(cost mpstat -P ALL -o JSON 1 1)
six_mivane=$(cost "$mivane" --logic json --frames 6 --interval 0.2)
first_mivane=$(cost "$mivane" --logic json --frames 1 --interval 0.2)
six_mpstat=$(cost mpstat -P ALL -o JSON 1 6)
first_mpstat=$(cost mpstat -P ALL -o JSON 1 1)

cost_report sample 5 "$one_mivane" "$one_mpstat" "$six_mivane" "$first_mivane" "$six_mpstat" "$first_mpstat" \
  "mivane --logic json" "mpstat -P ALL -o JSON 1 1" \
  "mivane --logic json --frames 6/1 --interval 0.2" "mpstat -P ALL -o JSON 1 6/1"
