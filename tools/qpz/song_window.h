// Parts of a planned song: a window of bars, an exact loop of it, and the
// tracks that play (render --bars/--loop/--mute/--solo, play --from/--loop).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song.h"
#include "song_load.h"
#include "song_plan.h"

namespace qpz::tool {

// Bars counted from 1, both included; "2:2" is the second bar. A last bar of
// 0 runs to the song's end.
struct BarRange {
  int first = 0;
  int last = 0;
};
// Parses "A:B" or "A" (one bar); false for other text or B before A.
bool ParseBarRange(const std::string& text, BarRange* range);
// Time-line bytes at which bar `bar` (from 1) starts, on whole frames.
int64_t BarStart(const Grid& grid, int bar);
// The bars the plan's length covers, the last one perhaps in part.
int SongBars(const SongPlan& plan, const Grid& grid);

struct PlanWindow {
  int64_t from = 0;  // time-line bytes, multiples of 4
  int64_t to = 0;
  bool loop = false;
  int repeats = 1;  // for a loop: how many times it plays in a row
  int64_t barBytes = 0;  // the song's bar, for the drums of a loop
};

// The plan of a window of the song, moved so that the window starts at 0.
// Without a loop, what rings into the window from before plays from the
// window's start (with the offset into its sample), and everything ends at
// the window's end. In a loop only what starts in the window plays, and the
// last sample of each track rings until the track's first one comes round
// again, which may take it past the loop's end (PlanEnd; render mixes that
// back onto the start). Throws SongError naming the song when nothing plays
// in the window.
SongPlan WindowPlan(const SongPlan& plan, const PlanWindow& window, const std::string& songFile);
// Where the last sound of the plan ends, in time-line bytes.
int64_t PlanEnd(const SongPlan& plan);

// Keeps the tracks of `solo` (every track when it is empty), then leaves out
// those of `mute`. Tracks are named by number (from 1) or by their name in a
// track line. Throws SongError for a track the song does not have.
void SelectTracks(SongPlan& plan, const Song& song, const std::vector<std::string>& mute,
                  const std::vector<std::string>& solo);

// What part of a song render and play use: the options --bars, --from,
// --loop, --mute and --solo.
struct PartOptions {
  BarRange bars;  // first == 0: the whole song
  bool loop = false;  // an exact loop of the bars (or of the whole song)
  std::vector<std::string> mute, solo;  // tracks, by number or name
};
// Takes the option args[i] (and its value, moving i past it) when it is one
// of these. Returns false when args[i] is another option, else true with
// `error` set to a usage message when its value is wrong.
bool TakePartOption(const std::vector<std::string>& args, size_t& i, PartOptions& options, std::string& error);
// The help lines of these options.
extern const char* const kPartOptionsHelp;

// The plan of the part `options` ask for, a loop repeated `repeats` times
// (0: as often as the time line holds, up to an hour or so, for play).
// Throws SongError.
SongPlan ChosenPart(const LoadedSong& loaded, const PartOptions& options, int repeats = 1);

// True when a track starts more samples in the plan's first seconds than the
// engine queues before its clock moves; such a plan is played after a lead
// of silence (ShiftPlan by kStartWindowBytes).
bool NeedsLeadIn(const SongPlan& plan);
void ShiftPlan(SongPlan& plan, int64_t bytes);

}  // namespace qpz::tool
