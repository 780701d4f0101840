// Fuzzes the granular pitch shifter: any source samples and length (down to
// one sample), any key pitch (clamped as the player clamps it), stretch mode
// and a series of block sizes. Every grain reads inside the source, nothing
// is written past a block, the shifter's indices stay inside the loop, and
// RenderGrains gives the output and state of RenderGrainsPlain.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/lookup_tables.h"
#include "output/pitch_shifter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qpz;
  constexpr size_t kControl = 12;
  if (size < kControl + 2) return 0;
  static const std::vector<int32_t> window = [] {
    std::vector<int32_t> w(kGrainWindowLength);
    FillGaussWindow(w.data());
    return w;
  }();
  int32_t pitch = 0;
  std::memcpy(&pitch, data, 4);
  const bool stretch = (data[4] & 1) != 0;
  // The source exactly sized, so that a read past it is caught.
  const size_t samples = (size - kControl) / 2;
  auto source = std::make_unique<int16_t[]>(samples);
  std::memcpy(source.get(), data + kControl, samples * 2);
  PitchShifter s;
  ComputePitchParameters(s, pitch, stretch ? 1 : 0);
  InitPitchShifter(s, window.data(), source.get(), nullptr, static_cast<int32_t>(samples), 0);
  ComputePitchParameters(s, pitch, stretch ? 1 : 0);
  PitchShifter plain = s;
  for (size_t b = 5; b < kControl; ++b) {
    const int32_t count = data[b] * 37;
    auto out = std::make_unique<int16_t[]>(static_cast<size_t>(count) + 1);
    auto want = std::make_unique<int16_t[]>(static_cast<size_t>(count) + 1);
    out[count] = 0x5A5A;
    s.Output = out.get();
    s.Count = count;
    plain.Output = want.get();
    plain.Count = count;
    RenderGrains(s);
    RenderGrainsPlain(plain);
    if (out[count] != 0x5A5A || s.Output != out.get() + count) std::abort();
    if (std::memcmp(out.get(), want.get(), static_cast<size_t>(count) * 2) != 0) std::abort();
    if (s.Countdown != plain.Countdown || s.NextStart != plain.NextStart || s.Previous != plain.Previous ||
        s.Current != plain.Current || s.Fraction != plain.Fraction) {
      std::abort();
    }
    for (int32_t g = 0; g < kGrainCount; ++g) {
      const Grain& a = s.Grains[g];
      const Grain& p = plain.Grains[g];
      if (a.ReadIndex != p.ReadIndex || a.Phase != p.Phase || a.Active != p.Active) std::abort();
    }
    for (const Grain& g : s.Grains) {
      if (g.ReadIndex < 0 || static_cast<size_t>(g.ReadIndex) >= samples) std::abort();
    }
    if (s.NextStart < 0 || static_cast<size_t>(s.NextStart) >= samples) std::abort();
  }
  return 0;
}
