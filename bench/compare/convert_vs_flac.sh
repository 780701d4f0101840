#!/usr/bin/env bash
# `qpz convert` (the engine's compressed sample format) beside the flac
# encoder at its levels -0, -5 and -8, on one 60 s mono 44.1 kHz file: wall
# time of whole processes, file reading and writing included, and the size
# each makes.
#
#   bench/compare/convert_vs_flac.sh [BUILD_DIR] [INPUT.wav]   (default: build,
#   the music-like signal of bench/bench_formats.cpp)
#
# Every command runs ROUNDS times (default 7, at least 5), the rounds
# interleaved and every command pinned to the same CPUs (common.sh
# time_rounds); the least and the median wall time are shown, the ratios
# from the least. Every output is checked afterwards: the decoded sample
# (`qpz decode`) and each FLAC file must hold the input's frames (the
# sample format drops a last unpaired sample), one channel, 44 100 Hz and
# 16 bits, and each FLAC file must decode to the input's samples exactly
# (`flac -t` and a comparison of the samples).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${ROUNDS:-7}
QPZ=$BUILD/bin/qpz
BENCH=$BUILD/bin/bench_formats
. bench/compare/common.sh
need_built "$QPZ" "$BENCH"
need_installed flac sox soxi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Makes in.wav in $WORK (the one benchmark that needs it).
QPZ_BENCH_DIR=$WORK "$BENCH" --benchmark_filter='^BM_W2P$' --benchmark_min_time=0.1 >/dev/null 2>&1
if [ $# -ge 2 ]; then cp "$2" "$WORK/in.wav"; fi
IN=$WORK/in.wav
IN_BYTES=$(stat -c %s "$IN")
FRAMES=$(soxi -s "$IN")

NAMES=("qpz convert" "flac -0" "flac -5" "flac -8")
OUTS=("$WORK/out.smp" "$WORK/out0.flac" "$WORK/out5.flac" "$WORK/out8.flac")
COMMANDS=(
  "$QPZ convert $IN ${OUTS[0]}"
  "flac -s -f -0 -o ${OUTS[1]} $IN"
  "flac -s -f -5 -o ${OUTS[2]} $IN"
  "flac -s -f -8 -o ${OUTS[3]} $IN"
)
time_rounds "$ROUNDS"

check() {  # FILE WHAT FRAMES: frames, channels, rate and bits of a decodable file
  local got
  got="$(soxi -s "$1") $(soxi -c "$1") $(soxi -r "$1") $(soxi -b "$1")"
  [ "$got" = "$3 1 44100 16" ] || { echo "$2: $got, not $3 1 44100 16" >&2; exit 2; }
}
[ -s "${OUTS[0]}" ] || { echo "no output from qpz convert" >&2; exit 2; }
"$QPZ" decode "${OUTS[0]}" "$WORK/decoded.wav" >/dev/null
# The format codes the samples after the first in pairs: a last one that
# completes no pair is not coded.
check "$WORK/decoded.wav" "qpz convert, decoded" $((FRAMES - 1 + FRAMES % 2))
for ((i = 1; i < ${#OUTS[@]}; i++)); do
  check "${OUTS[i]}" "${NAMES[i]}" "$FRAMES"
  flac -s -t "${OUTS[i]}" || { echo "${NAMES[i]}: flac -t fails" >&2; exit 2; }
  sox "${OUTS[i]}" -t raw "$WORK/samples.raw"
  sox "$IN" -t raw "$WORK/input.raw"
  cmp -s "$WORK/samples.raw" "$WORK/input.raw" || { echo "${NAMES[i]}: not the input's samples" >&2; exit 2; }
done

echo "60 s of mono 44.1 kHz sound ($IN_BYTES bytes of WAV), $ROUNDS rounds (wall time, whole process)"
printf '%-14s %9s %10s %9s %15s %12s\n' "encoder" "min s" "median s" "MB/s" "qpz speed is" "compression"
for ((i = 0; i < ${#COMMANDS[@]}; i++)); do
  size=$(stat -c %s "${OUTS[i]}")
  awk -v n="${NAMES[i]}" -v us="${MIN[i]}" -v med="${MEDIAN[i]}" -v ours="${MIN[0]}" -v inb="$IN_BYTES" -v out="$size" \
    'BEGIN { printf "%-14s %9.3f %10.3f %9.1f %14.2fx %11.2f:1\n", n, us / 1e6, med / 1e6, inb / us, us / ours, inb / out }'
done
echo "(qpz convert is lossy, flac lossless: the compression column compares sizes only)"
