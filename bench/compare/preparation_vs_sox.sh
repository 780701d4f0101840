#!/usr/bin/env bash
# Sample preparation (RWavToTemp of the whole sample) of a 60 s stereo
# 44.1 kHz WAV beside sox writing the same file's left channel as raw 16-bit.
#
#   bench/compare/preparation_vs_sox.sh [BUILD_DIR]   (default: build)
#
# RWavToTemp runs in process on one core (bench_preparation: the whole call,
# file opening and writing included); sox runs ROUNDS times (default 7) as a
# whole process and its best wall time counts. Both write the same number of
# samples; the prepared ones are the left channel at half level (the engine
# mixes WAV at half level).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${ROUNDS:-7}
BENCH=$BUILD/bin/bench_preparation
. bench/compare/common.sh
need_built "$BENCH"
need_installed sox

inprocess_bench "$BENCH"
IN=$WORK/in.wav

COMMANDS=("sox $IN -t raw -e signed-integer -b 16 $WORK/left.raw remix 1")
best_times "$ROUNDS"
[ -s "$WORK/left.raw" ] || { echo "sox wrote nothing" >&2; exit 2; }
SOX_BYTES=$(stat -c %s "$WORK/left.raw")
OUR_BYTES=$(stat -c %s "$WORK/prepared.raw")
[ "$SOX_BYTES" = "$OUR_BYTES" ] || { echo "sizes differ: sox $SOX_BYTES, RWavToTemp $OUR_BYTES" >&2; exit 2; }

OURS_MS=$(awk '/^BM_/ { print $2; exit }' "$WORK/inprocess.txt")
echo "60 s of stereo 44.1 kHz WAV ($(stat -c %s "$IN") bytes) into its left channel, raw 16-bit"
printf '%-40s %12s %12s\n' "preparer" "seconds" "x real time"
awk -v ms="$OURS_MS" 'BEGIN { printf "%-40s %12.4f %12.0f\n", "RWavToTemp (in process, one core)", ms / 1e3, 60 / (ms / 1e3) }'
awk -v us="${BEST[0]}" 'BEGIN { printf "%-40s %12.4f %12.0f\n", "sox remix 1 to raw (process)", us / 1e6, 60 / (us / 1e6) }'
awk -v us="${BEST[0]}" -v ms="$OURS_MS" 'BEGIN { printf "RWavToTemp is %.1f times as fast as sox\n", (us / 1e3) / ms }'
echo "both wrote $OUR_BYTES bytes"
echo
echo "In process (bench_preparation):"
sed 's/^/  /' "$WORK/inprocess.txt"
