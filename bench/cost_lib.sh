# The shared part of the whole-process CPU cost scripts (console_cost.sh,
# json_cost.sh, compact_cost.sh): the cpu_time runner, the mean CPU time of a command, rounds
# that interleave the commands, and the side-by-side report with its ratios.
# Source it, call cost_setup, set cost_commands and cost_labels, then call
# cost_compare.

cost_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# cost_setup MIVANE RUNS ROUNDS: checks the tools and builds cpu_time.
cost_setup() {
  cost_mivane=$1
  cost_runs=$2
  cost_rounds=$3
  ((cost_rounds >= 1)) || { echo "$(basename "$0" .sh): rounds must be 1 or more" >&2; exit 1; }
  local name
  name=$(basename "$0" .sh)
  command -v mpstat >/dev/null || { echo "$name: mpstat not found (apt-get install sysstat)" >&2; exit 1; }
  [[ -x $cost_mivane ]] || { echo "$name: $cost_mivane is not built" >&2; exit 1; }
  cost_work=$(mktemp -d)
  trap 'rm -rf "$cost_work"' EXIT
  cc -O2 -o "$cost_work/cpu_time" "$cost_lib_dir/cpu_time.c"
}

# Mean CPU microseconds (user + sys) of one run of the command.
cost() { "$cost_work/cpu_time" "$cost_runs" "$(nproc)" "$@"; }

# Mean CPU microseconds of one of cost_commands' entries: words split on
# blanks, the word MIVANE standing for the program measured (wherever it is:
# a wrapper may come first).
cost_of() {
  local words i
  read -ra words <<<"$1"
  for i in "${!words[@]}"; do [[ ${words[i]} == MIVANE ]] && words[i]=$cost_mivane; done
  cost "${words[@]}"
}

# cost_medians ROUNDS: every round measures each of cost_commands in turn;
# prints the median of each command's figures, so that a slow moment of the
# machine weighs on one round of every command alike and on no result.
cost_medians() {
  local round command
  for ((round = 0; round < $1; round++)); do
    for command in "${cost_commands[@]}"; do printf '%s ' "$(cost_of "$command")"; done
    echo
  done | awk '
  { for (c = 1; c <= NF; c++) v[c, NR] = $c; columns = NF }
  END {
    for (c = 1; c <= columns; c++) {
      for (i = 1; i <= NR; i++) s[i] = v[c, i]
      for (i = 2; i <= NR; i++)
        for (j = i; j > 1 && s[j - 1] > s[j]; j--) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
      m = NR % 2 ? s[(NR + 1) / 2] : (s[NR / 2] + s[NR / 2 + 1]) / 2
      printf "%s%s", m, c < columns ? " " : "\n"
    }
  }'
}

# cost_compare WHAT EXTRA: the report (cost_report) of the six cost_commands
# (mine and the peer's one-shot, mine's many and one, the peer's many and
# one), labelled by the four cost_labels.
cost_compare() {
  # shellcheck disable=SC2046  # six figures, one word each
  cost_report "$1" "$2" $(cost_medians "$cost_rounds") "${cost_labels[@]}"
}

# cost_report WHAT EXTRA ONE_MINE ONE_PEER MANY_MINE FIRST_MINE MANY_PEER FIRST_PEER LABELS...
# WHAT names the unit ("frame", "sample"), EXTRA how many more the MANY runs
# take than the FIRST ones; the four LABELS name the one-shot commands and the
# runs of many and one: mine, peer, mine's many/one, peer's many/one.
cost_report() {
  awk -v what="$1" -v extra="$2" -v om="$3" -v op="$4" -v sm="$5" -v fm="$6" -v sp="$7" -v fp="$8" \
      -v one_mine="$9" -v one_peer="${10}" -v many_mine="${11}" -v many_peer="${12}" -v runs="$cost_runs" \
      -v rounds="$cost_rounds" '
  function verdict(ratio, goal) { return ratio <= goal ? "goal met" : "goal missed" }
  BEGIN {
    printf "CPU time per process (user + sys), medians of %d interleaved rounds of %d runs each, microseconds\n", rounds, runs
    printf "one-shot:        %-28s %8.0f   %-28s %8.0f   ratio %.2f (goal <= 1.0, %s)\n",
           one_mine, om, one_peer, op, om / op, verdict(om / op, 1.0)
    em = (sm - fm) / extra; ep = (sp - fp) / extra
    if (ep <= 0) { printf "per extra %s: mpstat difference not measurable (%.0f)\n", what, ep; exit }
    printf "per extra %-6s %-28s %8.0f   %-28s %8.0f   ratio %.2f (goal <= 0.5, %s)\n",
           what ":", "mivane", em, "mpstat", ep, em / ep, verdict(em / ep, 0.5)
    printf "  (%s: %.0f / %.0f; %s: %.0f / %.0f)\n", many_mine, sm, fm, many_peer, sp, fp
  }'
}
