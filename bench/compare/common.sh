# What the side-by-side comparison scripts share: the checks that their tools
# exist, and the interleaved best-of timing. Sourced, not run.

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

# best_times ROUNDS: runs every COMMANDS[i] ROUNDS times, the rounds
# interleaved so that a busy machine slows all alike, and leaves the best
# wall time of each, in microseconds, in BEST[i]. ROUND_LIMIT[i], when set,
# caps the rounds of a slow command.
best_times() {
  local rounds=$1 round i start took
  BEST=()
  for ((i = 0; i < ${#COMMANDS[@]}; i++)); do BEST[i]=999999999999; done
  for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < ${#COMMANDS[@]}; i++)); do
      if [[ -n "${ROUND_LIMIT[i]:-}" ]] && ((round >= ROUND_LIMIT[i])); then continue; fi
      start=$(date +%s%N)
      ${COMMANDS[i]} >/dev/null 2>&1
      took=$((($(date +%s%N) - start) / 1000))
      if ((took < BEST[i])); then BEST[i]=$took; fi
    done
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
