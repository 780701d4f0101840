/*
 * Computes the expected drum sound by adding every hit of every drum into a left and a right
 * buffer. The WAV check builds these buffers, passes them through the bus formula and compares the
 * result with the file's samples. The pattern table reads the same bar masks as the model, so both
 * follow one description of the drums.
 */
#include "support/drum_model.h"

#include <algorithm>

#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

// A drum without bars gets mask 0 and so never hits.
uint16_t MaskOf(const ModelDrum& d, int64_t bar) {
  if (d.bars.empty()) return 0;
  return d.bars[static_cast<size_t>(std::min<int64_t>(bar, static_cast<int64_t>(d.bars.size()) - 1))];
}

// Sixteen steps make a bar, lowest bit first: step 35 is bit 3 of bar 2.
bool IsHit(const ModelDrum& d, int64_t step) { return (MaskOf(d, step / 16) >> (step % 16)) & 1u; }

int16_t Clamp(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32767, 32767)); }

}  // namespace

void DrumModel(const std::vector<ModelDrum>& drums, int32_t stepFrames, int64_t frames, std::vector<int16_t>& left,
               std::vector<int16_t>& right) {
  left.assign(static_cast<size_t>(frames), 0);
  right.assign(static_cast<size_t>(frames), 0);
  // Frames after the last whole step stay 0.
  const int64_t steps = frames / stepFrames;
  for (const ModelDrum& d : drums) {
    const bool both = d.speaker >= 121 && d.speaker <= 135;
    const bool toLeft = both || d.speaker <= 120;
    const bool toRight = both || d.speaker >= 136;
    // The ramp is 1 << shift, so the fade factor falls from 63/64 (or 31/32) to exactly 0 on the
    // step's last frame.
    const int32_t ramp = both ? 64 : 32;
    const int32_t shift = both ? 6 : 5;
    const auto length = static_cast<int64_t>(d.sound.size());
    for (int64_t hit = 0; hit < steps; ++hit) {
      if (!IsHit(d, hit)) continue;
      // Whole steps of the sound, up to the next hit.
      for (int64_t k = hit; k < steps; ++k) {
        if (k > hit && IsHit(d, k)) break;
        const int64_t from = (k - hit) * stepFrames;
        // With steps of 1000 frames, a sound of 2500 plays two steps, since the third would need
        // 3000.
        if (from + stepFrames > length) break;
        // On the last step this looks one step past the end, so the fade is the same as in a
        // longer stream.
        const bool fade = IsHit(d, k + 1);
        for (int32_t j = 0; j < stepFrames; ++j) {
          int32_t v = d.sound[static_cast<size_t>(from + j)];
          if (fade && j >= stepFrames - ramp) v = (v * (stepFrames - 1 - j)) >> shift;
          const auto at = static_cast<size_t>(k * stepFrames + j);
          // Saturating after each addition makes the result depend on the order of the drums.
          if (toLeft) left[at] = Clamp(left[at] + v);
          if (toRight) right[at] = Clamp(right[at] + v);
        }
      }
    }
  }
}

int16_t DrumBusSum(int16_t mixed, int16_t drum, int32_t dvolume) {
  // Full level 32767 gives a factor of 8191/8192, so 1000 becomes 999, while the shift rounds
  // -1000 down to -1000.
  const int64_t v = ((static_cast<int64_t>(drum) * (dvolume >> 2)) >> 13) + mixed;
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767));
}

std::vector<uint16_t> PatternRows(const std::vector<ModelDrum>& drums, int32_t rows) {
  // Words 0 to 15 of a row hold the drums' masks; word 16 stays 0, and drums past the sixteenth
  // are left out.
  std::vector<uint16_t> table(static_cast<size_t>(rows) * 17, 0);
  for (int32_t b = 0; b < rows; ++b) {
    for (size_t d = 0; d < drums.size() && d < 16; ++d) table[static_cast<size_t>(b) * 17 + d] = MaskOf(drums[d], b);
  }
  return table;
}

int DrumWavMismatches(const std::vector<uint8_t>& wav, const std::vector<ModelDrum>& drums, int32_t stepFrames,
                      int64_t frames, std::vector<int16_t>& left, std::string* report) {
  std::vector<int16_t> right;
  DrumModel(drums, stepFrames, frames, left, right);
  int mismatches = 0;
  for (int64_t f = 0; f < frames; ++f) {
    const auto i = static_cast<size_t>(f);
    // In a file that ends early, each missing frame counts as a mismatch, without a report line.
    if (44 + 4 * i + 4 > wav.size()) return mismatches + static_cast<int>(frames - f);
    const int16_t wantL = DrumBusSum(0, left[i], 32767);
    const int16_t wantR = DrumBusSum(0, right[i], 32767);
    const auto gotL = static_cast<int16_t>(Le16(wav, 44 + 4 * i));
    const auto gotR = static_cast<int16_t>(Le16(wav, 46 + 4 * i));
    // The counter rises on each differing frame, but only the first five add a line.
    if ((gotL != wantL || gotR != wantR) && ++mismatches < 6) {
      *report += "frame " + std::to_string(f) + ": " + std::to_string(gotL) + "/" + std::to_string(gotR) + " want " +
                 std::to_string(wantL) + "/" + std::to_string(wantR) + "\n";
    }
  }
  return mismatches;
}

}  // namespace qpz::test
