#!/usr/bin/env bash
# The pitch shifter at +12 semitones against rubberband -p 12, side by side
# on 60 s mono 44.1 kHz tones: real-time factors of whole commands (qpz pitch
# --grains, qpz pitch exact, rubberband) and of RenderGrains alone, and each
# one's pitch error against f0 x 2 on 110, 220, 440 and 1000 Hz tones with
# its length error.
#
#   bench/compare/pitch_vs_rubberband.sh [BUILD_DIR]   (default: build)
#
# Every command runs ROUNDS times (default 5) on the 440 Hz tone, the rounds
# interleaved so that a busy machine slows all alike; the best wall time of
# each counts.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${ROUNDS:-5}
QPZ=$BUILD/bin/qpz
BENCH=$BUILD/bin/bench_pitch
. bench/compare/common.sh
need_built "$QPZ" "$BENCH"
need_installed rubberband

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BENCH" make "$WORK"
"$BENCH" --benchmark_filter=RenderGrains --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_' > "$WORK/inprocess.txt"

NAMES=("qpz pitch --grains 12" "qpz pitch 12 (exact)" "rubberband -p 12")
COMMANDS=(
  "$QPZ pitch $WORK/tone440.wav $WORK/out-grains.wav 12 --grains"
  "$QPZ pitch $WORK/tone440.wav $WORK/out-exact.wav 12"
  "rubberband -q -p 12 $WORK/tone440.wav $WORK/out-rubberband.wav"
)
ROUND_LIMIT=([2]=3)  # rubberband is slow; three rounds of it are enough
best_times "$ROUNDS"

AUDIO=60
echo "60 s of a mono 44.1 kHz tone moved up 12 semitones, best of $ROUNDS rounds (wall time, whole process)"
printf '%-30s %10s %12s %16s\n' "command" "seconds" "x real time" "vs rubberband"
print_rates "$AUDIO" 2
grains_rt=$(awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^x_realtime=/) { sub("x_realtime=", "", $i); sub("/s$", "", $i); print $i } }' "$WORK/inprocess.txt")
awk -v r="$grains_rt" -v ref="${BEST[2]}" -v a=$AUDIO \
  'BEGIN { v = r; m = 1; if (v ~ /k$/) { m = 1000; sub("k$", "", v) } else if (v ~ /M$/) { m = 1e6; sub("M$", "", v) }
           printf "%-30s %10s %12.0f %15.2fx\n", "RenderGrains alone", "-", v * m, v * m / (a / (ref / 1e6)) }'

echo
echo "Pitch error against f0 x 2 and length error (the input is 60 s = 2646000 samples)"
printf '%-26s %8s %12s %10s %10s\n' "command" "f0 Hz" "measured" "error %" "length ms"
for f0 in 110 220 440 1000; do
  in="$WORK/tone$f0.wav"
  "$QPZ" pitch "$in" "$WORK/g.wav" 12 --grains >/dev/null 2>&1
  "$QPZ" pitch "$in" "$WORK/e.wav" 12 >/dev/null 2>&1
  rubberband -q -p 12 "$in" "$WORK/r.wav" >/dev/null 2>&1
  for pair in "g.wav:qpz pitch --grains" "e.wav:qpz pitch (exact)" "r.wav:rubberband -p 12"; do
    file=${pair%%:*}; name=${pair#*:}
    read -r freq len < <("$BENCH" measure "$WORK/$file" $((2 * f0)))
    awk -v n="$name" -v f0="$f0" -v f="$freq" -v l="$len" \
      'BEGIN { printf "%-26s %8d %12.2f %10.3f %10.1f\n", n, f0, f, (f / (2 * f0) - 1) * 100, (l - 2646000) / 44.1 }'
  done
done
