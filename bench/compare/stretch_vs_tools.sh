#!/usr/bin/env bash
# Real-time factors of the time-stretcher against soundstretch and rubberband,
# measured side by side on one 60 s mono 44.1 kHz file at ratio 1.5 (the
# input made 1.5 times as long).
#
#   bench/compare/stretch_vs_tools.sh [BUILD_DIR]   (default: build)
#
# The input is the music-like signal of bench/bench_stretch.cpp, which also
# makes a copy carrying the analysis' segment table. Every command runs
# ROUNDS times (default 7, at least 5) in turn, pinned to the same CPUs, the
# rounds interleaved so that a busy machine slows all alike; the least and
# the median wall time of each are shown, the ratios from the least.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${ROUNDS:-7}
QPZ=$BUILD/bin/qpz
BENCH=$BUILD/bin/bench_stretch
. bench/compare/common.sh
need_built "$QPZ" "$BENCH"
need_installed soundstretch rubberband

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Makes input.wav and tabled.wav in $WORK, and reports the in-process figures.
QPZ_BENCH_DIR=$WORK "$BENCH" --benchmark_filter='Stretcher' --benchmark_min_time=0.5 2>/dev/null |
  grep -E '^BM_' > "$WORK/inprocess.txt"

NAMES=("qpz stretch, analysis" "qpz stretch, stored table" "soundstretch -tempo=-33.3"
  "soundstretch -quick -naa" "rubberband -t 1.5")
COMMANDS=(
  "$QPZ stretch $WORK/input.wav $WORK/out-analysis.wav 1.5"
  "$QPZ stretch $WORK/tabled.wav $WORK/out-table.wav 1.5"
  "soundstretch $WORK/input.wav $WORK/out-soundstretch.wav -tempo=-33.3"
  "soundstretch $WORK/input.wav $WORK/out-quick.wav -tempo=-33.3 -quick -naa"
  "rubberband -q -t 1.5 $WORK/input.wav $WORK/out-rubberband.wav"
)
ROUND_LIMIT=([4]=5)  # rubberband is slow; five rounds of it are enough
time_rounds "$ROUNDS"

AUDIO=60
echo "60 s of mono 44.1 kHz sound made 1.5 times as long, $ROUNDS rounds (wall time, whole process)"
printf '%-30s %10s %10s %12s %16s %12s\n' "command" "min s" "median s" "x real time" "vs soundstretch" "vs -quick"
for ((i = 0; i < ${#COMMANDS[@]}; i++)); do
  awk -v n="${NAMES[i]}" -v us="${MIN[i]}" -v med="${MEDIAN[i]}" -v ref="${MIN[2]}" -v quick="${MIN[3]}" -v a=$AUDIO \
    'BEGIN { printf "%-30s %10.3f %10.3f %12.0f %15.2fx %11.2fx\n", n, us / 1e6, med / 1e6, a / (us / 1e6), ref / us, quick / us }'
done
for f in out-analysis out-table out-soundstretch out-quick out-rubberband; do
  [ -s "$WORK/$f.wav" ] || { echo "no output from $f" >&2; exit 2; }
done
echo
echo "In process (bench_stretch, Stretcher export only):"
awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^x_realtime=/) { sub("x_realtime=", "", $i); print "  " $1 ": " $2 " " $3 " per call, " $i " x real time" } }' "$WORK/inprocess.txt"
