// Renders a song to a WAV file through the engine's mix export (render and
// demo): the whole song or a part of it, as a loop, with stems.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song_window.h"

namespace qpz::tool {

struct RenderOptions {
  PartOptions part;
  std::string stemsDir;  // when set: one file per track that plays, there
  std::string bits;      // "16", "24", "32f" or "" (16)
  int rate = 0;          // output sample rate; 0 = 44100
  double gainDb = 0;     // on every request's volume, before the mix
  bool normalize = false;  // the finished mix's peak to -1 dBFS
};

struct RenderResult {
  int64_t bytes = 0;       // audio bytes written
  int64_t clipped = 0;     // samples at full scale
  size_t requests = 0;
  std::vector<std::string> stems;  // the stem files written
  std::string format;              // what was written ("16-bit 44.1 kHz WAV")
  std::vector<std::string> notes;  // where it clipped, how it was normalized
};

// The output's format follows its extension (.wav, .flac, .ogg); "-" writes
// a WAV to stdout. Throws SongError or std::runtime_error with a message for
// the user, and Interrupted on Ctrl-C. Every file appears whole or not at all.
RenderResult RenderSong(const std::string& songPath, const std::string& outPath, const RenderOptions& options = {});

// The line that ends a render: "done: OUT (M:SS.t, N requests, C clipped
// samples)", with the words in the singular for one.
std::string DoneMessage(const std::string& outPath, const RenderResult& r);

}  // namespace qpz::tool
