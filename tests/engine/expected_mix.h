// An expected mix computed plainly from sample files and play requests,
// independent of the engine's kernels: the arrangement and export tests
// compare what the engine produced with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qpz::test {

struct Source {
  // WAV: the file's samples (interleaved for stereo) and layout.
  int32_t rate = 44100;
  int16_t channels = 1, bits = 16;
  std::vector<int16_t> samples;
  // Compressed: the file image.
  std::vector<uint8_t> compressed;
};

struct Request {
  int track;
  int32_t start, length, offset, volume;
  int16_t pan;  // AMitte value
  const Source* source;
  int16_t sampleId = 0;
  bool hostRegion = false;
};

// The contribution of one request, per the mixing rules, added to left and
// right (one value per stream frame).
void AddExpected(const Request& r, std::vector<int32_t>& left, std::vector<int32_t>& right);
// A triangle tone; for stereo the right channel is -v/3.
std::vector<int16_t> Tone(size_t n, int32_t period, int32_t amplitude, int channels = 1);
// The saturated 16-bit mix of every request over `frames` stream frames.
void ExpectedMix(const std::vector<Request>& requests, int64_t frames, std::vector<int16_t>& left,
                 std::vector<int16_t>& right);

}  // namespace qpz::test
