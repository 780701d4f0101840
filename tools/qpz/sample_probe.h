// Tells a sample file the engine reads as it stands from one qpz must convert
// first, by walking its RIFF chunks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::tool {

struct SampleProbe {
  enum Kind { kMissing, kEngineWav, kCompressed, kNeedsConversion, kEmpty } kind = kMissing;
  // For kNeedsConversion: what the engine would not read ("48000 Hz",
  // "24-bit", "FLAC", ...); for kMissing: why the file cannot be opened.
  std::string reason;
  // For kEngineWav: the time-line bytes the data plays for.
  int64_t lengthBytes = 0;
};

SampleProbe ProbeSample(const std::string& path);

// The sample rate the format chunk of a WAV image states, whatever the
// engine makes of it; 0 when the image has none.
int WavHeaderRate(const std::vector<uint8_t>& head);

}  // namespace qpz::tool
