// The drum machine's output computed from its hits, not from its renderer:
// each hit plays its sound from the start of its step (a step later by the
// swing on an odd step), in whole steps, until the next hit of the same drum
// cuts it with a short fade at the end of the step before; a sound's last
// partial step is not played; drums add in their order with saturation.
// Straight grids only (no swing), patterns whose every bar has a hit of
// every drum used, and sounds shorter than 16 steps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::test {

struct ModelDrum {
  std::vector<int16_t> sound;
  int32_t speaker = 128;
  std::vector<uint16_t> bars;  // step mask per bar; the last repeats for later bars
};

// Left and right ring values of `frames` stereo frames of the drum stream.
void DrumModel(const std::vector<ModelDrum>& drums, int32_t stepFrames, int64_t frames, std::vector<int16_t>& left,
               std::vector<int16_t>& right);

// What the drum bus adds to a mixed sample: drum x (DVolume >> 2) >> 13,
// saturated to -32 767 .. 32 767.
int16_t DrumBusSum(int16_t mixed, int16_t drum, int32_t dvolume);

// Frames of a rendered 16-bit stereo WAV of drums alone (44-byte header)
// that differ from the model through the drum bus at full level; `report`
// gets the first few as lines, `left` the model's left channel.
int DrumWavMismatches(const std::vector<uint8_t>& wav, const std::vector<ModelDrum>& drums, int32_t stepFrames,
                      int64_t frames, std::vector<int16_t>& left, std::string* report);

// The host's pattern table for these drums: `rows` rows of 17 words.
std::vector<uint16_t> PatternRows(const std::vector<ModelDrum>& drums, int32_t rows);

}  // namespace qpz::test
