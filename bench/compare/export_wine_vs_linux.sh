#!/usr/bin/env bash
# The mix export of the Windows DLL under Wine beside the Linux library, in
# one run on the same pinned CPUs:
# - bench_library_export, one host program built for both, loads the library
#   by its path and exports TRACKS tracks of SECONDS s through it
#   (bench_export's BM_Export: libqpz32d5.so, and qpz32d5.dll under 32-bit
#   Wine); it times the export itself, from AInit to AEnd;
# - `qpz render` of a song of the same tracks, the Linux qpz beside qpz.exe
#   under Wine (which carries the engine statically), timed as whole
#   processes, Wine's start included.
# Prints both real-time factors (least time of the rounds) and their ratio
# (Linux / Wine), and checks that both sides wrote the same bytes.
#   usage: bench/compare/export_wine_vs_linux.sh [BUILD_DIR [WIN32_BUILD_DIR]]   (default: build build-win32)
#   ROUNDS (default 5), SECONDS_LIST (default 60), TRACKS_LIST (default "8 32"),
#   PIN_CPUS (see common.sh), QPZ_EXPORT_DIR (where the inputs are made and
#   kept, default /tmp/qpz-wine-export; 5 MB a track a minute).
# The cross build needs the host program: scripts/build-win32 -DQPZ_TESTS=ON -DQPZ_BENCH=ON
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
WBUILD=${2:-build-win32}
ROUNDS=${ROUNDS:-5}
DIR=${QPZ_EXPORT_DIR:-/tmp/qpz-wine-export}
. bench/compare/common.sh
need_built "$BUILD/bin/bench_library_export" "$BUILD/bin/qpz" "$WBUILD/bin/bench_library_export.exe" "$WBUILD/bin/qpz.exe"
[ -f "$WBUILD/bin/qpz32d5.dll" ] || { echo "missing $WBUILD/bin/qpz32d5.dll: scripts/build-win32" >&2; exit 1; }
need_installed wine wineserver taskset awk cmp
((ROUNDS < 5)) && ROUNDS=5
CPUS=${PIN_CPUS:-$(($(nproc) - 2))-$(($(nproc) - 1))}
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)

# A fresh Wine prefix, headless, one persistent server for every run.
WORK=$(mktemp -d)
export WINEPREFIX=$WORK/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot -i >/dev/null 2>&1

# The Linux library plays to no sound card (an export needs none).
export QPZ_AUDIO=null QPZ_AUDIO_IN=none
LIB=$PWD/$BUILD/lib/libqpz32d5.so
DLL=Z:$PWD/$WBUILD/bin/qpz32d5.dll
linux_export() { taskset -c "$CPUS" "$BUILD/bin/bench_library_export" "$LIB" "$DIR" "$@"; }
wine_export() {
  local n=$1 secs=$2 rounds=$3 out=$4
  taskset -c "$CPUS" wine "$WBUILD/bin/bench_library_export.exe" "$DLL" "Z:$DIR" "$n" "$secs" "$rounds" "Z:$out"
}
least_and_median() { sort -n | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print v[1], m }'; }

printf '%-7s %-6s %-22s %10s %10s %10s %12s\n' seconds tracks what "Linux s" "Wine s" "Linux x RT" "Wine x RT"
for secs in ${SECONDS_LIST:-60}; do
  for n in ${TRACKS_LIST:-8 32}; do
    # Each side in one process, ROUNDS + 1 exports: the first is not counted
    # (it makes the inputs, reads them into the page cache, and under Wine it
    # is where the system's sound drivers are first probed, which can take
    # seconds that are no part of an export).
    lin=$(linux_export "$n" "$secs" $((ROUNDS + 1)) "$WORK/linux.wav" | tail -n +2 | awk '{ print $3 }')
    win=$(wine_export "$n" "$secs" $((ROUNDS + 1)) "$WORK/wine.wav" | tr -d '\r' | tail -n +2 | awk '{ print $3 }')
    cmp -s "$WORK/linux.wav" "$WORK/wine.wav" || { echo "the exports differ: $WORK/linux.wav $WORK/wine.wav" >&2; exit 2; }
    read -r lmin lmed < <(tr ' ' '\n' <<<"$lin" | grep . | least_and_median)
    read -r wmin wmed < <(tr ' ' '\n' <<<"$win" | grep . | least_and_median)
    awk -v s="$secs" -v n="$n" -v l="$lmin" -v w="$wmin" -v lm="$lmed" -v wm="$wmed" 'BEGIN {
      printf "%-7s %-6s %-22s %10.4f %10.4f %10.0f %12.0f   Linux/Wine %.2fx (medians %.4f / %.4f s)\n",
        s, n, "library export", l, w, s / l, s / w, w / l, lm, wm }'

    # The same tracks as a song, rendered by both hosts.
    song=$DIR/song_${n}x${secs}.song
    {
      echo "profile 0"
      echo "length ${secs}s"
      for ((t = 0; t < n; t++)); do echo "sample s$t track${t}_${secs}s.wav"; done
      for ((t = 0; t < n; t++)); do echo "play s$t track $((t + 1)) at 1:1 volume 0.125"; done
    } >"$song"
    COMMANDS=("$BUILD/bin/qpz render $song -o $WORK/linux_render.wav -q"
      "wine $WBUILD/bin/qpz.exe render Z:$song -o Z:$WORK/wine_render.wav -q")
    PIN_CPUS=$CPUS time_rounds "$ROUNDS"
    cmp -s "$WORK/linux_render.wav" "$WORK/wine_render.wav" || { echo "the renders differ" >&2; exit 2; }
    awk -v s="$secs" -v n="$n" -v l="${MIN[0]}" -v w="${MIN[1]}" -v lm="${MEDIAN[0]}" -v wm="${MEDIAN[1]}" 'BEGIN {
      l /= 1e6; w /= 1e6; lm /= 1e6; wm /= 1e6
      printf "%-7s %-6s %-22s %10.4f %10.4f %10.0f %12.0f   Linux/Wine %.2fx (medians %.4f / %.4f s)\n",
        s, n, "qpz render (process)", l, w, s / l, s / w, w / l, lm, wm }'
  done
done
