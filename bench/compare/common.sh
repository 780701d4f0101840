# What the side-by-side comparison scripts share: the checks that their tools
# exist, and the interleaved, pinned timing of whole processes (least and
# median of the rounds). Sourced, not run.

need_built() {  # TOOL...: programs of this build
  for tool; do
    [ -x "$tool" ] || { echo "missing $tool: build first (cmake --build ${BUILD:-build})" >&2; exit 1; }
  done
}

need_installed() {  # COMMAND...: programs of the system
  for tool; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 1; }
  done
}

# time_rounds ROUNDS: runs every COMMANDS[i] ROUNDS times (at least 5), the
# rounds interleaved so that a busy machine slows all alike, each command
# pinned to the same CPUs (PIN_CPUS, default the two highest of this
# machine) and timed as a whole process. Leaves the wall times in
# microseconds: the least in BEST[i] (MIN[i] alike) and the median in
# MEDIAN[i]. ROUND_LIMIT[i], when set, caps the rounds of a slow command;
# BEFORE[i], when set, runs untimed before each round of COMMANDS[i].
time_rounds() {
  local rounds=$1 round i start took cpus
  ((rounds < 5)) && rounds=5
  cpus=${PIN_CPUS:-$(($(nproc) - 2))-$(($(nproc) - 1))}
  local -a all
  BEST=() MIN=() MEDIAN=()
  for ((i = 0; i < ${#COMMANDS[@]}; i++)); do all[i]=""; done
  for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < ${#COMMANDS[@]}; i++)); do
      if [[ -n "${ROUND_LIMIT[i]:-}" ]] && ((round >= ROUND_LIMIT[i])); then continue; fi
      if [[ -n "${BEFORE[i]:-}" ]]; then ${BEFORE[i]} >/dev/null 2>&1; fi
      start=$(date +%s%N)
      taskset -c "$cpus" ${COMMANDS[i]} >/dev/null 2>&1
      took=$((($(date +%s%N) - start) / 1000))
      all[i]="${all[i]} $took"
    done
  done
  for ((i = 0; i < ${#COMMANDS[@]}; i++)); do
    read -r MIN[i] MEDIAN[i] < <(tr ' ' '\n' <<<"${all[i]}" | grep . | sort -n |
      awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2); print v[1], m }')
    BEST[i]=${MIN[i]}
  done
}

# print_rates AUDIO_SECONDS REF: a line per command of its best time, its
# real-time factor and its speed relative to COMMANDS[REF].
print_rates() {
  local audio=$1 ref=$2 i
  for ((i = 0; i < ${#COMMANDS[@]}; i++)); do
    awk -v n="${NAMES[i]}" -v us="${BEST[i]}" -v r="${BEST[ref]}" -v a="$audio" \
      'BEGIN { printf "%-30s %10.3f %12.0f %15.2fx\n", n, us / 1e6, a / (us / 1e6), r / us }'
  done
}

# best_times ROUNDS: time_rounds under its former name.
best_times() { time_rounds "$@"; }

inprocess_bench() {  # BENCH: runs an in-process benchmark with its files in
  # a fresh $WORK (removed at exit); its result lines go to $WORK/inprocess.txt
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
  QPZ_BENCH_DIR=$WORK "$1" --benchmark_min_time=1 2>/dev/null | grep -E '^BM_' > "$WORK/inprocess.txt"
}
