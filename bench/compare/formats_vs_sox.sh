#!/usr/bin/env bash
# Speed, compression ratio and signal-to-noise ratio of the compressed sample
# format against sox's IMA ADPCM and FLAC encoders, measured side by side on
# one 60 s mono 44.1 kHz file.
#
#   bench/compare/formats_vs_sox.sh [BUILD_DIR] [INPUT.wav]   (default: build,
#   the music-like signal of bench/bench_formats.cpp)
#
# Every command runs ROUNDS times (default 7) in turn, the rounds interleaved
# so that a busy machine slows all alike; the best wall time of each counts
# (whole process, file reading and writing included). Speeds are MB of WAV
# input per second. The signal-to-noise ratio compares each decoded file with
# the input over the samples both hold.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${ROUNDS:-7}
QPZ=$BUILD/bin/qpz
BENCH=$BUILD/bin/bench_formats
. bench/compare/common.sh
need_built "$QPZ" "$BENCH"
need_installed sox

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Makes in.wav in $WORK and reports the in-process figures of one core.
QPZ_BENCH_DIR=$WORK "$BENCH" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_' > "$WORK/inprocess.txt"
if [ $# -ge 2 ]; then cp "$2" "$WORK/in.wav"; fi
IN=$WORK/in.wav
IN_BYTES=$(stat -c %s "$IN")

NAMES=("qpz convert (this format)" "sox to IMA ADPCM WAV" "sox to FLAC")
OUTS=("$WORK/out.smp" "$WORK/out-ima.wav" "$WORK/out.flac")
COMMANDS=(
  "$QPZ convert $IN ${OUTS[0]}"
  "sox $IN -e ima-adpcm ${OUTS[1]}"
  "sox $IN ${OUTS[2]}"
)
best_times "$ROUNDS"
for f in "${OUTS[@]}"; do [ -s "$f" ] || { echo "no output $f" >&2; exit 2; }; done

# Decoded forms, as 16-bit mono WAV.
"$QPZ" decode "${OUTS[0]}" "$WORK/dec-qpz.wav" >/dev/null
sox "${OUTS[1]}" -b 16 -e signed-integer "$WORK/dec-ima.wav"
sox "${OUTS[2]}" -b 16 -e signed-integer "$WORK/dec-flac.wav"
snr() {  # decoded.wav -> dB, or "lossless"
  local n m
  n=$(soxi -s "$IN"); m=$(soxi -s "$1"); (( m < n )) && n=$m
  sox "$IN" "$WORK/ref.wav" trim 0 "${n}s"
  sox "$1" "$WORK/cmp.wav" trim 0 "${n}s"
  local signal noise
  signal=$(sox "$WORK/ref.wav" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
  noise=$(sox -m -v 1 "$WORK/ref.wav" -v -1 "$WORK/cmp.wav" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
  if [ "$noise" = "-inf" ]; then echo lossless; else awk -v s="$signal" -v e="$noise" 'BEGIN { printf "%.1f dB", s - e }'; fi
}
SNR=("$(snr "$WORK/dec-qpz.wav")" "$(snr "$WORK/dec-ima.wav")" "$(snr "$WORK/dec-flac.wav")")

echo "60 s of mono 44.1 kHz sound ($IN_BYTES bytes of WAV), best of $ROUNDS rounds (wall time, whole process)"
printf '%-28s %9s %9s %13s %12s %10s\n' "encoder" "seconds" "MB/s" "qpz speed is" "compression" "SNR"
for ((i = 0; i < ${#COMMANDS[@]}; i++)); do
  size=$(stat -c %s "${OUTS[i]}")
  awk -v n="${NAMES[i]}" -v us="${BEST[i]}" -v ours="${BEST[0]}" -v inb="$IN_BYTES" -v out="$size" -v snr="${SNR[i]}" \
    'BEGIN { printf "%-28s %9.3f %9.1f %12.2fx %11.2f:1 %10s\n", n, us / 1e6, inb / us, us / ours, inb / out, snr }'
done
echo
echo "In process, one core (bench_formats):"
sed 's/^/  /' "$WORK/inprocess.txt"
