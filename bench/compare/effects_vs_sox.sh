#!/usr/bin/env bash
# The effect chain with every stage on against sox running a comparable
# chain (lowpass, overdrive, echo, vol) on the same 60 s mono 44.1 kHz file.
#
#   bench/compare/effects_vs_sox.sh [BUILD_DIR]   (default: build)
#
# The chain's figure is in process on one core (bench_effects: samples per
# second and multiple of real time). sox runs ROUNDS times (default 7) as a
# whole process, file reading and writing included, and its best wall time
# counts; so sox's figure is an upper bound of its chain alone only by the
# cost of reading and writing 5 MB.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${ROUNDS:-7}
BENCH=$BUILD/bin/bench_effects
. bench/compare/common.sh
need_built "$BENCH"
need_installed sox

inprocess_bench "$BENCH"
IN=$WORK/in.wav
SAMPLES=$(soxi -s "$IN")

# sox's single-thread chain: a two-pole low-pass at 2 kHz with resonance,
# overdrive, one echo of a quarter second, gain.
COMMANDS=("sox --single-threaded $IN $WORK/out.wav lowpass 2000 0.9q overdrive 10 echo 0.8 0.7 214 0.5 vol 0.8")
best_times "$ROUNDS"
[ -s "$WORK/out.wav" ] || { echo "sox wrote nothing" >&2; exit 2; }

OURS=$(awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^samples_per_s=/) { sub(/samples_per_s=/, "", $i); sub(/\/s$/, "", $i); print $i } }' "$WORK/inprocess.txt")
to_number() {  # Google Benchmark's 123.4M / 5.6G -> plain number
  awk -v v="$1" 'BEGIN { m = 1; u = substr(v, length(v)); if (u == "k") m = 1e3; else if (u == "M") m = 1e6; else if (u == "G") m = 1e9;
    if (m > 1) v = substr(v, 1, length(v) - 1); printf "%.0f", v * m }'
}
OURS=$(to_number "$OURS")
echo "60 s of mono 44.1 kHz sound ($SAMPLES samples)"
printf '%-44s %14s %12s\n' "chain" "samples/s" "x real time"
awk -v s="$OURS" 'BEGIN { printf "%-44s %14.0f %12.0f\n", "EffectChain, every stage on (one core)", s, s / 44100 }'
awk -v us="${BEST[0]}" -v n="$SAMPLES" 'BEGIN { s = n / (us / 1e6); printf "%-44s %14.0f %12.0f\n", "sox lowpass overdrive echo vol (process)", s, s / 44100 }'
awk -v us="${BEST[0]}" -v n="$SAMPLES" -v o="$OURS" 'BEGIN { printf "EffectChain is %.1f times as fast as sox\n", o / (n / (us / 1e6)) }'
echo
echo "In process (bench_effects):"
sed 's/^/  /' "$WORK/inprocess.txt"
