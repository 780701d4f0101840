// The drum machine in a song: `drum` lines name up to 16 sounds, `pattern`
// lines give their 16-step rows bar by bar, `drums` lines set the swing, the
// drum level, the loop bar, the restarts and the metronome
// (docs/song-format.md). The engine renders the drums itself, in step with
// the arrangement; qpz hands it the pattern table and writes the sounds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song.h"

namespace qpz::tool {

constexpr int kSongDrums = 16;

struct SongDrum {
  std::string name;
  std::string path;  // resolved against the song's folder
  int speaker = 128;  // the engine's channel choice: 60 left, 128 both, 200 right
  double level = 1.0;
  int pitch = 0;       // semitones, -12 .. 12
  bool reverse = false;
  int line = 0;
  int playedLine = 0;  // the first pattern line with a hit of it, or 0
};

// The drum machine's effect values for its sounds (0 .. 32 767 each); a
// stage is on once one of its values is given.
struct DrumEffects {
  bool filter = false, echo = false, distortion = false;
  int32_t cutoff = 0, resonance = 0, echoTime = 0, feedback = 0, amount = 0;
  bool any() const { return filter || echo || distortion; }
};

struct SongDrums {
  std::vector<SongDrum> drums;
  std::vector<std::vector<uint16_t>> bars;  // bars[b][d]: drum d's steps in bar b + 1
  bool swing = false;
  double volume = 1.0;
  int loopBar = 1;                  // where the pattern starts again after its last bar
  std::vector<SongTime> restarts;   // the pattern starts again at the loop bar here
  std::string metronome;            // a click sound for `play`, resolved
  DrumEffects effects;
  int line = 0;                     // the first drum line
};

// Reads the song's drum lines; checks them against its grid. Throws
// SongError naming the line.
SongDrums ParseDrums(const Song& song);

// A drum the engine prepares itself (RWavToTemp): pitched, reversed or
// through the effects.
struct PreparedDrum {
  std::string source;   // a file the engine reads; empty: qpz writes the sound
  int pitch = 0;
  bool reverse = false;
  int32_t volume = 0;   // the "DrumVolume" value of the drum's level
};

// What the engine is given: the pattern table (one row per bar of the whole
// song and a few beyond), the sounds as 16-bit mono padded to whole steps
// (or, for a prepared drum, what the engine prepares them from), the section
// list and the levels.
struct DrumPlan {
  bool active = false;
  std::vector<uint16_t> rows;                 // 17 words per bar
  std::vector<std::vector<int16_t>> sounds;   // per drum slot
  std::vector<PreparedDrum> prepared;         // per drum slot
  DrumEffects effects;
  std::vector<int> speakers;
  std::vector<int32_t> sections;              // 100 stream positions
  int32_t volume = 32767;                     // DVolume
  bool swing = false;
  int loopBar = 1;
  int32_t startBar = 0;                       // "AnfangsTakt": the row of the first section's first bar
  std::vector<int16_t> click;                 // one bar of the metronome, or empty
};

// Loads the drum sounds and builds the table for a song of `lengthBytes`.
// Throws SongError naming the line of a sound that cannot be read.
DrumPlan PlanDrums(const Song& song, int64_t lengthBytes);
// Moves the drums later on the time line (the render's lead of silence).
void ShiftDrums(DrumPlan& plan, int64_t bytes);
// The drums of a window that starts `from` bytes into the song, moved so
// that the window starts at 0: the section the window starts in comes first
// (its start before the window, so bars and steps still count from it) with
// its first pattern row, the later sections follow.
DrumPlan WindowDrums(const DrumPlan& plan, int64_t from);
// The drums of a loop of the whole bars from `from` to `to`, played
// `repeats` times: the rows the song plays in those bars, in one section,
// again and again. Inactive (no drums) when a section of the song starts off
// the bar grid, where a bar's row changes inside the bar.
DrumPlan LoopDrums(const DrumPlan& plan, int64_t from, int64_t to, int repeats, int64_t barBytes);

// After AInit: writes the sounds where the engine looks for them and gives it
// the table, the sections and the levels.
void ArmDrums(const DrumPlan& plan);
// Starts the drums: for an export at once, else preloaded so that they start
// with the arrangement's output.
void StartDrums(const DrumPlan& plan, bool exporting);
// Starts the metronome click once the output plays (call it as the clock
// moves; it starts the click once).
void StartMetronome(const DrumPlan& plan, int32_t playedMs, bool* started);

}  // namespace qpz::tool
