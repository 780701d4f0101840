#!/usr/bin/env bash
# Mix export against sox, side by side in one run: N tracks of 60 s 16-bit
# mono 44.1 kHz WAV (one file per track, from position 0) exported through
# the public exports (bench_export) and mixed by `sox -m` into one stereo WAV.
# Prints the real-time factor of both and our ratio to sox for 8 and 32 tracks.
#   usage: bench/compare/export_vs_sox.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
DIR=${QPZ_EXPORT_DIR:-/tmp/qpz-export-bench}
export QPZ_EXPORT_DIR=$DIR
. bench/compare/common.sh
need_built "$BUILD/bin/bench_export"
need_installed sox bc

# Our export (this also writes the input files on its first run).
ours=$("$BUILD/bin/bench_export" --benchmark_format=csv 2>/dev/null | grep '^"BM_Export')
printf '%-8s %14s %14s %10s\n' tracks "qpz32d5 (x RT)" "sox -m (x RT)" ratio
for n in 8 32; do
  rt_ours=$(echo "$ours" | grep "BM_Export/$n/" | awk -F, '{print $NF}' | tr -d '"')
  inputs=()
  for ((t = 0; t < n; t++)); do inputs+=("$DIR/track$t.wav"); done
  COMMANDS=("sox -m ${inputs[*]} -c 2 $DIR/sox$n.wav")
  best_times 3
  rt_sox=$(echo "60 / (${BEST[0]} / 1000000)" | bc -l)
  printf '%-8s %14.1f %14.1f %10.1f\n' "$n" "$rt_ours" "$rt_sox" "$(echo "$rt_ours / $rt_sox" | bc -l)"
done
