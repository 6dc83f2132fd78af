#!/usr/bin/env bash
# compact_cost.sh: whole-process CPU time (user + sys) of one `mivane
# --compact` console frame beside one frame of `mpstat -P ALL`, both reading
# /proc/stat fixtures of 16, 256, 1024 and 4096 CPUs in a private mount
# namespace (root only; an empty /sys/devices/system/cpu there makes mpstat
# count the fixture's CPUs). A frame costs (a run of F + 1 frames - a run of
# 1) / F; the commands take turns within every round, the report gives the
# medians of the rounds. Standard output is no terminal: 80 x 24.
# Goal: a frame at 1024 CPUs <= 0.1 x mpstat's. Also the cost per CPU.
#   bench/compact_cost.sh [path/to/mivane] [runs, default 5] [rounds, default 7]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/cost_lib.sh"
mivane=${1:-$here/../build/app/mivane}
cost_setup "$mivane" "${2:-5}" "${3:-7}"
unshare -m sh -c 'mount --bind /dev/null /proc/stat' 2>/dev/null ||
  { echo "compact_cost: no private mount namespace (run as root)" >&2; exit 2; }

sizes=(16 256 1024 4096)
mivane_frames=40  # extra frames of a long run; its pauses cost no CPU time
mpstat_frames=5   # mpstat takes whole seconds only

# stat.N: every CPU busy a share of its own, the aggregate line their sum.
for n in "${sizes[@]}"; do
  awk -v n="$n" 'BEGIN {
    for (c = 0; c < n; c++) {
      busy = (c * 37) % 100; user[c] = busy * 1000; sys[c] = busy * 200; idle[c] = (100 - busy) * 1200
      u += user[c]; s += sys[c]; i += idle[c]
    }
    printf "cpu  %d 0 %d %d 0 0 0 0 0 0\n", u, s, i
    for (c = 0; c < n; c++) printf "cpu%d %d 0 %d %d 0 0 0 0 0 0\n", c, user[c], sys[c], idle[c]
    print "intr 0"
  }' >"$cost_work/stat.$n"
done
cat >"$cost_work/on_fixture" <<'EOF'
#!/bin/sh
# on_fixture N command...: the command reading stat.N as /proc/stat.
stat="$(dirname "$0")/stat.$1"
shift
exec unshare -m sh -c 'mount --bind "$0" /proc/stat && mount -t tmpfs none /sys/devices/system/cpu &&
  exec "$@"' "$stat" "$@"
EOF
chmod +x "$cost_work/on_fixture"
on="$cost_work/on_fixture"

cost_commands=()
for n in "${sizes[@]}"; do
  cost_commands+=("$on $n MIVANE --compact --frames $((mivane_frames + 1)) --interval 0.01"
                  "$on $n MIVANE --compact --frames 1 --interval 0.01")
done
cost_commands+=("$on 1024 mpstat -P ALL 1 $((mpstat_frames + 1))" "$on 1024 mpstat -P ALL 1 1")

cost_medians "$cost_rounds" | awk -v sizes="${sizes[*]}" -v mf="$mivane_frames" -v pf="$mpstat_frames" \
    -v runs="$cost_runs" -v rounds="$cost_rounds" '
{
  count = split(sizes, n, " ")
  for (k = 1; k <= count; k++) frame[n[k]] = ($(2 * k - 1) - $(2 * k)) / mf
  peer = ($(2 * count + 1) - $(2 * count + 2)) / pf
  printf "CPU time of one console frame (user + sys), medians of %d interleaved rounds of %d runs each\n", rounds, runs
  printf "%6s %22s %12s\n", "CPUs", "mivane --compact us", "us per CPU"
  for (k = 1; k <= count; k++) printf "%6d %22.1f %12.3f\n", n[k], frame[n[k]], frame[n[k]] / n[k]
  printf "marginal cost of a CPU: %.3f us from 16 to 256, %.3f us from 256 to 1024, %.3f us from 1024 to 4096\n",
         (frame[256] - frame[16]) / 240, (frame[1024] - frame[256]) / 768, (frame[4096] - frame[1024]) / 3072
  if (peer <= 0) { printf "mpstat -P ALL at 1024 CPUs: difference not measurable (%.0f us)\n", peer; exit }
  ratio = frame[1024] / peer
  printf "at 1024 CPUs: mivane --compact %.1f us, mpstat -P ALL %.1f us a frame: ratio %.3f (goal <= 0.1, %s)\n",
         frame[1024], peer, ratio, ratio <= 0.1 ? "goal met" : "goal missed"
}'
