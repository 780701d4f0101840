#!/usr/bin/env bash
# Mix export against sox, both timed as whole processes side by side in one
# run: `qpz render` of a generated song (N tracks, each a mono 16-bit
# 44.1 kHz WAV of the song's length played from 0) beside `sox -D -m` of the
# same files into one stereo WAV. Every command is pinned to the same CPUs,
# the rounds interleaved; the least and the median of the rounds count. Both
# outputs are checked with soxi (frames, channels, rate, bits).
#   usage: bench/compare/export_vs_sox.sh [BUILD_DIR]   (default: build)
#   ROUNDS (default 5), SECONDS_LIST (default "60 600"), TRACKS_LIST
#   (default "1 8 32 48"), PIN_CPUS (see common.sh), QPZ_EXPORT_DIR (where
#   the inputs are made and kept, default /tmp/qpz-export-compare),
#   FRESH=1: each round writes a new file, the last round's output removed
#   before it (untimed). Otherwise each round replaces the output of the
#   last, as a user re-rendering a song does: both tools then also pay the
#   file system's freeing of the old file's blocks (on a file system mounted
#   with "discard" that waits for the device).
# The inputs of 600 s take 53 MB a track (2.5 GB for 48); the outputs are
# removed once checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${ROUNDS:-5}
DIR=${QPZ_EXPORT_DIR:-/tmp/qpz-export-compare}
QPZ=$BUILD/bin/qpz
. bench/compare/common.sh
need_built "$QPZ"
need_installed sox soxi taskset awk

mkdir -p "$DIR"
# Input file t of `secs` seconds (made once): a tone of its own per track,
# quiet enough that 48 of them never clip (a clipping mix makes qpz render
# look for the tracks that clip, which is not the export's cost).
input() {
  local t=$1 secs=$2 f="$DIR/track${1}_${2}s.wav"
  [ -s "$f" ] || sox -n -r 44100 -c 1 -b 16 "$f" synth "$secs" sine $((110 * (1 + t % 7) + t)) vol 0.02
  echo "$f"
}
# The song of `n` tracks of `secs` seconds; 48 tracks need a 48-track tempo.
song() {
  local n=$1 secs=$2 f="$DIR/song_${1}x${2}.song" t
  {
    if ((n > 32)); then echo "tempo 140 tracks 48"; else echo "profile 0"; fi
    echo "length ${secs}s"
    for ((t = 1; t <= n; t++)); do echo "sample s$t $(input "$t" "$secs")"; done
    for ((t = 1; t <= n; t++)); do echo "play s$t track $t at 1:1"; done
  } >"$f"
  echo "$f"
}
check() {  # FILE SECS: a stereo 16-bit 44.1 kHz WAV of SECS seconds
  local f=$1 secs=$2
  [ "$(soxi -s "$f")" = $((secs * 44100)) ] && [ "$(soxi -c "$f")" = 2 ] && [ "$(soxi -r "$f")" = 44100 ] &&
    [ "$(soxi -b "$f")" = 16 ] || { echo "unexpected output $f: $(soxi "$f" | tr '\n' ' ')" >&2; exit 2; }
}

printf '%-7s %-6s %12s %12s %12s %12s %9s %9s\n' seconds tracks "qpz min s" "qpz med s" "sox min s" "sox med s" \
  "qpz x RT" "qpz/sox"
for secs in ${SECONDS_LIST:-60 600}; do
  for n in ${TRACKS_LIST:-1 8 32 48}; do
    s=$(song "$n" "$secs")
    inputs=()
    for ((t = 1; t <= n; t++)); do inputs+=("$(input "$t" "$secs")"); done
    mix=(-m)
    ((n == 1)) && mix=()  # sox mixes one input as a plain copy
    COMMANDS=("$QPZ render $s -o $DIR/qpz_${n}x${secs}.wav"
      "sox -D ${mix[*]} ${inputs[*]} -c 2 $DIR/sox_${n}x${secs}.wav")
    BEFORE=()
    [ "${FRESH:-0}" = 1 ] && BEFORE=("rm -f $DIR/qpz_${n}x${secs}.wav" "rm -f $DIR/sox_${n}x${secs}.wav")
    time_rounds "$ROUNDS"
    check "$DIR/qpz_${n}x${secs}.wav" "$secs"
    check "$DIR/sox_${n}x${secs}.wav" "$secs"
    rm -f "$DIR/qpz_${n}x${secs}.wav" "$DIR/sox_${n}x${secs}.wav"
    awk -v s="$secs" -v n="$n" -v qm="${MIN[0]}" -v qd="${MEDIAN[0]}" -v sm="${MIN[1]}" -v sd="${MEDIAN[1]}" \
      'BEGIN { printf "%-7s %-6s %12.3f %12.3f %12.3f %12.3f %9.0f %8.2fx\n", s, n, qm / 1e6, qd / 1e6, sm / 1e6, sd / 1e6, s / (qm / 1e6), sm / qm }'
  done
done
