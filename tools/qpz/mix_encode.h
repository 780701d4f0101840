// The file formats render writes: the engine's 16-bit 44.1 kHz WAV as it
// stands, or that mix encoded through libsndfile (24-bit or float WAV, FLAC,
// Ogg Vorbis), resampled through libsoxr to another rate first.
#pragma once
#include <string>

namespace qpz::tool {

struct OutputFormat {
  enum Container { kWav, kFlac, kOgg } container = kWav;
  enum Depth { k16, k24, k32Float } depth = k16;
  int rate = 44100;
};

// The container named by the file's extension (.wav, .flac, .ogg, any case),
// with `bits` ("16", "24", "32f" or "" for the default) and `rate` (0 for
// 44100). Throws std::runtime_error naming what cannot be written.
OutputFormat FormatForFile(const std::string& path, const std::string& bits, int rate);

// True when the format is the engine's own export, written as it stands.
bool IsEngineFormat(const OutputFormat& format);

// Encodes the 16-bit 44.1 kHz stereo WAV `mix` into `out` in `format`.
// Throws std::runtime_error.
void EncodeMix(const std::string& mix, const std::string& out, const OutputFormat& format);

// "16-bit 44.1 kHz WAV", "24-bit 48 kHz FLAC", "Ogg Vorbis 44.1 kHz", for
// the end-of-render line.
std::string FormatName(const OutputFormat& format);

}  // namespace qpz::tool
