// Turns a parsed song into the engine's play requests: byte positions on the
// time line, one sample at a time per track, volumes in the engine's units.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song.h"
#include "song_drums.h"

namespace qpz::tool {

// What the host knows about a sample once it is ready for the engine.
struct SampleInfo {
  std::string enginePath;  // a file the engine reads (the original or a converted copy)
  int64_t lengthBytes = 0; // time-line bytes it plays for
  bool compressed = false; // the engine's compressed format
};

struct PlannedRequest {
  std::string file;
  int track = 0;
  int32_t start = 0;   // time-line bytes, multiples of 4
  int32_t length = 0;  // >= 4
  // The length before the next request on the track and the song's end cut
  // it: what it plays when nothing follows (a window or a loop of the song).
  int32_t natural = 0;
  int32_t offset = 0;
  int32_t volume = 256;  // 256 = unity
  int line = 0;
};

struct SongPlan {
  int profile = 0;
  std::vector<std::pair<int, int>> pans;  // track, AMitte value, for panned tracks
  // Requests of each track in the order they play.
  std::vector<std::vector<PlannedRequest>> tracks;
  int64_t lengthBytes = 0;  // what render writes and play plays
  size_t requestCount = 0;
  DrumPlan drums;
};

// The engine keeps at most 29 requests waiting on a track; the host keeps at
// most this many queued ahead of the play clock.
constexpr int kQueueDepth = 28;
// The first seconds of a song, which the engine mixes before its clock
// moves: no track may start more than kQueueDepth samples in them.
constexpr int64_t kStartWindowBytes = 6 * kBytesPerSecond;

// The engine mixes a WAV sample at half its level and a compressed one at its
// full level; compressed requests get half the volume so that both sound alike.
int32_t EngineVolume(double factor, bool compressed);

// samples[i] belongs to song.samples[i]. Throws SongError naming the line of
// a request that cannot be played (offset past the sample's end, two
// samples starting together on one track, a zero length).
SongPlan PlanSong(const Song& song, const std::vector<SampleInfo>& samples);

}  // namespace qpz::tool
