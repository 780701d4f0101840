// The song file of qpz: a small line-based text naming the tempo profile, the
// samples and the play requests (docs/song-format.md describes it).
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "qpz32d5.h"

namespace qpz::tool {

// Time-line bytes of the engine's 44.1 kHz 16-bit stereo stream.
constexpr int64_t kBytesPerSecond = 176400;
constexpr int64_t kBytesPerFrame = 4;
// The longest time line the engine counts (9999 s).
constexpr int64_t kMaxTimeLine = QPZ_NO_END;
// The latest end of a song: qpz plays the engine one second past a song's
// end, and that must stay on the time line (9998 s).
constexpr int64_t kMaxSongEnd = kMaxTimeLine - kBytesPerSecond;
constexpr const char* kPastTheEnd = "this request reaches past 9998 s, the longest song qpz plays";

// The tempo grid of a song: the engine profile (the codes ATyp takes as 200 +
// code) and the step length bars and beats are measured in. qpz places every
// request itself, so a song may have a tempo that no profile has; the profile
// then only gives the track count.
struct Grid {
  int profile;
  double bpm;
  int tracks;
  double stepFrames;  // frames per sixteenth-note step
  bool freeTempo = false;  // the step is the song's own, not the profile's
};
// The grid of a profile code 0, 10, 20, 40 or 80; false for other codes.
bool GridOfProfile(int profile, Grid* grid);
// The tempos a song may have, in beats (quarter notes) per minute.
constexpr double kMinTempo = 40;
constexpr double kMaxTempo = 300;
// Frames of one sixteenth-note step at `bpm`.
inline double StepFramesAt(double bpm) { return 44100.0 * 60.0 / (4.0 * bpm); }

// A point or span of time as written: steps of the grid plus seconds. Kept
// apart so that the profile may be named anywhere in the file.
struct SongTime {
  double steps = 0;
  double seconds = 0;
  bool operator==(const SongTime&) const = default;
};
// Time-line bytes of a time on a grid, rounded to whole frames.
int64_t TimeBytes(const SongTime& time, const Grid& grid);

struct SongSample {
  std::string name;
  std::string written;  // the path as the song writes it
  std::string path;     // resolved against the song's folder
  // Which of a stereo file's channels plays: the engine's own choice (the
  // left one), or one chosen in the sample line.
  enum Channel { kAsEngine, kLeft, kRight, kMix } channel = kAsEngine;
  int line = 0;
};

struct SongTrack {
  std::string name;
  double volume = 1.0;
  int pan = 128;      // the value AMitte takes (128 = centre, see PanValue)
  int panLine = 0;    // line that set the pan, 0 = never set
  bool panFromTrackLine = false;
};

struct SongRequest {
  int sample = 0;  // index into Song::samples
  int track = 0;   // engine track number (the song counts from 1)
  SongTime at;
  bool hasLength = false;
  SongTime length;
  SongTime offset;
  double volume = 1.0;
  int line = 0;
};

// A line of the song kept as its words, for a reader of its own (the
// drum lines, song_drums.h).
struct SongLine {
  int line = 0;
  std::vector<std::string> words;
};

struct Song {
  std::string file;  // as given, for messages
  int profile = 0;
  int profileLine = 0;
  Grid grid{0, 140, 32, 4725, false};
  bool hasLength = false;
  SongTime length;
  int lengthLine = 0;
  std::vector<SongSample> samples;
  std::vector<SongTrack> tracks;  // grid.tracks entries
  std::vector<SongRequest> requests;
  std::vector<SongLine> drumLines;  // drum, pattern and drums lines in their order
  // The tracks of the mute and solo lines (numbers from 1 or track names);
  // the options --mute and --solo replace them.
  std::vector<std::string> mute, solo;
};

// A problem in a song; what() reads "FILE:LINE: what is wrong" (or
// "FILE: ..." when no line is to blame).
class SongError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses song text. fileName names the song in messages and is the base for
// relative sample paths. Throws SongError.
Song ParseSong(const std::string& text, const std::string& fileName);
// The track (from 0) that `item` names: a number from 1 or a track's name.
// Throws SongError naming `line` (0: no line) when there is no such track.
int TrackNamed(const Song& song, const std::string& item, int line);
// Reads and parses a song file. Throws SongError (also when it cannot be read).
Song LoadSong(const std::string& path);
// "FILE:LINE: message" for line > 0, else "FILE: message".
std::string SongMessage(const std::string& file, int line, const std::string& message);

// The engine pan value (for AMitte) of a pan from -1 (left) to 1 (right).
int PanValue(double pan);

}  // namespace qpz::tool
