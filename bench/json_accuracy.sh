#!/usr/bin/env bash
# Accuracy of the JSON stream next to mpstat under a known load: stress-ng
# keeps CPUs 0 and 1 busy while both tools, started together, sample the same
# seconds. Prints per second and CPU the busy value (mpstat: 100 - %idle -
# %iowait) and user + system (mpstat: %usr + %sys) of both, their
# differences, and the largest of them against the goal of 2 points.
#   bench/json_accuracy.sh [path/to/mivane] [seconds] [load percent]
# The load is 100 % by default; a partial one (stress-ng --cpu-load) also
# shows how well the two tools' seconds line up.
# (mpstat leaves guest time out of %usr, the JSON stream keeps it inside user,
# as the kernel counts it; on a host that runs no virtual machines both agree.)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mivane=${1:-$here/../build/app/mivane}
seconds=${2:-10}
load=${3:-100}
for tool in stress-ng mpstat python3; do
  command -v "$tool" >/dev/null || { echo "json_accuracy: $tool not found" >&2; exit 1; }
done
[[ -x $mivane ]] || { echo "json_accuracy: $mivane is not built" >&2; exit 1; }
python3 -c 'import os, sys; sys.exit(0 if {0, 1} <= os.sched_getaffinity(0) else 1)' ||
  { echo "json_accuracy: this shell may not run on CPUs 0 and 1" >&2; exit 1; }

work=$(mktemp -d)
stress_pid=
cleanup() {
  [[ -n $stress_pid ]] && kill "$stress_pid" 2>/dev/null
  wait
  rm -rf "$work"
}
trap cleanup EXIT

stress-ng --cpu 2 --taskset 0,1 --cpu-load "$load" --timeout "$((seconds + 5))s" --quiet &
stress_pid=$!
sleep 2  # the workers start and settle
mpstat -P 0,1 -o JSON 1 "$seconds" > "$work/mpstat.json" &
mpstat_pid=$!
"$mivane" --logic json --interval 1 --frames "$seconds" > "$work/mivane.ndjson" &
mivane_pid=$!
wait "$mpstat_pid"
wait "$mivane_pid"

python3 - "$work/mpstat.json" "$work/mivane.ndjson" <<'PY'
import json
import sys

mpstat = json.load(open(sys.argv[1]))["sysstat"]["hosts"][0]["statistics"]
mivane = [json.loads(line) for line in open(sys.argv[2])]
worst_busy = worst_user_system = 0.0
print("second  cpu   busy: mivane  mpstat   diff    user+system: mivane  mpstat   diff")
for second, (theirs, ours) in enumerate(zip(mpstat, mivane), 1):
    their_cpus = {int(cpu["cpu"]): cpu for cpu in theirs["cpu-load"]}
    our_cpus = {cpu["cpu"]: cpu for cpu in ours["cpus"]}
    for number in (0, 1):
        t, o = their_cpus[number], our_cpus[number]
        their_busy, our_busy = 100 - t["idle"] - t["iowait"], o["busy"]
        their_us, our_us = t["usr"] + t["sys"], o["user"] + o["system"]
        worst_busy = max(worst_busy, abs(our_busy - their_busy))
        worst_user_system = max(worst_user_system, abs(our_us - their_us))
        print("%6d  %3d        %6.2f  %6.2f  %+5.2f                %6.2f  %6.2f  %+5.2f"
              % (second, number, our_busy, their_busy, our_busy - their_busy, our_us, their_us, our_us - their_us))
worst = max(worst_busy, worst_user_system)
print("largest difference: busy %.2f, user + system %.2f points (goal <= 2, %s)"
      % (worst_busy, worst_user_system, "goal met" if worst <= 2 else "goal missed"))
PY
