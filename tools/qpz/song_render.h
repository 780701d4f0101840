// Renders a song to a WAV file through the engine's mix export (render and
// demo).
#pragma once
#include <cstdint>
#include <string>

namespace qpz::tool {

struct RenderResult {
  int64_t bytes = 0;       // audio bytes written
  int64_t clipped = 0;     // samples at full scale
  size_t requests = 0;
};

// Throws SongError or std::runtime_error with a message for the user.
RenderResult RenderSong(const std::string& songPath, const std::string& outPath);

// The line that ends a render: "done: OUT (M:SS.t, N requests, C clipped
// samples)", with the words in the singular for one.
std::string DoneMessage(const std::string& outPath, const RenderResult& r);

// Samples of a 16-bit WAV file at full scale (32767 or -32768/-32767).
int64_t CountClipped(const std::string& wavPath);

}  // namespace qpz::tool
