#!/bin/sh
# Plays a 32-track arrangement on the null sink for ten minutes (or
# SECONDS given as the first argument) and reports the underruns counted by
# the sound service and the longest gap between two passes of the worker.
# Goal: no underrun.
#
#   bench/soak_null.sh [SECONDS] [BUILD_DIR]
set -eu
seconds=${1:-600}
build=${2:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$here/$build/bin/soak_null" ]; then
  cmake -B "$here/$build" -S "$here" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$here/$build" -j8 --target soak_null >/dev/null
fi
QPZ_SOAK_SECONDS=$seconds "$here/$build/bin/soak_null" --benchmark_counters_tabular=true
