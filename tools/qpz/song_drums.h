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
  int line = 0;
};

struct SongDrums {
  std::vector<SongDrum> drums;
  std::vector<std::vector<uint16_t>> bars;  // bars[b][d]: drum d's steps in bar b + 1
  bool swing = false;
  double volume = 1.0;
  int loopBar = 1;                  // where the pattern starts again after its last bar
  std::vector<SongTime> restarts;   // the pattern starts again at the loop bar here
  std::string metronome;            // a click sound for `play`, resolved
  int line = 0;                     // the first drum line
};

// Reads the song's drum lines; checks them against its grid. Throws
// SongError naming the line.
SongDrums ParseDrums(const Song& song);

// What the engine is given: the pattern table (one row per bar of the whole
// song and a few beyond), the sounds as 16-bit mono padded to whole steps,
// the section list and the levels.
struct DrumPlan {
  bool active = false;
  std::vector<uint16_t> rows;                 // 17 words per bar
  std::vector<std::vector<int16_t>> sounds;   // per drum slot
  std::vector<int> speakers;
  std::vector<int32_t> sections;              // 100 stream positions
  int32_t volume = 32767;                     // DVolume
  bool swing = false;
  int loopBar = 1;
  std::vector<int16_t> click;                 // one bar of the metronome, or empty
};

// Loads the drum sounds and builds the table for a song of `lengthBytes`.
// Throws SongError naming the line of a sound that cannot be read.
DrumPlan PlanDrums(const Song& song, int64_t lengthBytes);
// Moves the drums later on the time line (the render's lead of silence).
void ShiftDrums(DrumPlan& plan, int64_t bytes);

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
