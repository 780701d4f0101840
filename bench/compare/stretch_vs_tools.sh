#!/usr/bin/env bash
# Real-time factors of the time-stretcher against soundstretch and rubberband,
# measured side by side on one 60 s mono 44.1 kHz file at ratio 1.5 (the
# input made 1.5 times as long).
#
#   bench/compare/stretch_vs_tools.sh [BUILD_DIR]   (default: build)
#
# The input is the music-like signal of bench/bench_stretch.cpp, which also
# makes a copy carrying the analysis' segment table. Every command runs
# ROUNDS times (default 7) in turn, the rounds interleaved so that a busy
# machine slows all alike; the best wall time of each counts.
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

NAMES=("qpz stretch, analysis" "qpz stretch, stored table" "soundstretch -tempo=-33.3" "rubberband -t 1.5")
COMMANDS=(
  "$QPZ stretch $WORK/input.wav $WORK/out-analysis.wav 1.5"
  "$QPZ stretch $WORK/tabled.wav $WORK/out-table.wav 1.5"
  "soundstretch $WORK/input.wav $WORK/out-soundstretch.wav -tempo=-33.3"
  "rubberband -q -t 1.5 $WORK/input.wav $WORK/out-rubberband.wav"
)
ROUND_LIMIT=([3]=3)  # rubberband is slow; three rounds of it are enough
best_times "$ROUNDS"

AUDIO=60
echo "60 s of mono 44.1 kHz sound made 1.5 times as long, best of $ROUNDS rounds (wall time, whole process)"
printf '%-30s %10s %12s %16s\n' "command" "seconds" "x real time" "vs soundstretch"
print_rates "$AUDIO" 2
for f in out-analysis out-table out-soundstretch out-rubberband; do
  [ -s "$WORK/$f.wav" ] || { echo "no output from $f" >&2; exit 2; }
done
echo
echo "In process (bench_stretch, Stretcher export only):"
awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^x_realtime=/) { sub("x_realtime=", "", $i); print "  " $1 ": " $2 " " $3 " per call, " $i " x real time" } }' "$WORK/inprocess.txt"
