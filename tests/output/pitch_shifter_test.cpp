// The granular pitch shifter: its parameters for every key, RenderGrains
// against a plain model of the grain synthesiser and resampler written here,
// and the pitch and length of steady tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/lookup_tables.h"
#include "output/pitch_shifter.h"
#include "output/sound_fixtures.h"

namespace qpz {
namespace {

const std::vector<int32_t>& Window() { return test::GrainWindow(); }

// The plain model: one grain record each, every step spelt out.
struct ModelGrain {
  // Index into the source of the next sample to mix. It is wrapped by the source length after each
  // use, so it stays a valid index.
  int64_t read = 0;
  // Position in the window table in 1/256 entries, which lets windowStep advance by a fraction of
  // an entry. The grain ends at 47250 * 256, so the index phase / 256 stays below 47250.
  int64_t phase = 0;
  bool active = false;
};

// Set source and call Parameters before Init, because Init lays out the first grains from the
// source length, hop, spacing and windowStep. Render may then be called repeatedly: grains,
// countdown and fraction carry over between calls.
struct Model {
  // Steps and pitches are fixed point with 16384 as one, so a resample of 32768 takes two
  // intermediate samples per output.
  int64_t hop = 0, spacing = 0, windowStep = 0, resample = 16384;
  std::vector<int16_t> source;
  ModelGrain grains[5];
  int64_t countdown = 0, nextStart = 0, previous = 0, current = 0, fraction = 0;

  // The % operator keeps the sign of its left operand, so a negative position needs the second
  // step: Loop(-3, 10) gives (-3 + 10) % 10 = 7.
  static int64_t Loop(int64_t i, int64_t n) { return ((i % n) + n) % n; }

  // For p = 32768, o is 280 + 2370 = 2650, hop is 43425792 / 49152 = 883, spacing is 883 * 2 =
  // 1766 and windowStep is 1200 + 400 = 1600. The divisions truncate, and the expected values
  // depend on that.
  void Parameters(int64_t p, bool stretch) {
    const int64_t o = 13762560 / (p + 16384) + 2370;
    hop = (o * 16384 + 8192) / (p + 16384);
    spacing = hop * p / 16384;
    windowStep = 58982400 / (p + 16384) + 400;
    resample = stretch ? 16384 : p;
  }

  // Starts in mid-stream, with grains that already began before the first output, so the sound
  // does not have to build up from a single window. d is a grain's start time relative to now and
  // e its start in the source.
  void Init() {
    const auto n = static_cast<int64_t>(source.size());
    for (auto& g : grains) g = ModelGrain{};
    int64_t w = windowStep / 256;
    if (w == 0) w = 1;
    // 47250 / w estimates a grain's life in samples. At unity pitch w is 2200 / 256 = 8, the life
    // 5906 and d = 1395 - 5906 = -4511; grains are placed at -4511, -3116, -1721 and -326, and the
    // next is due in 1069 samples.
    int64_t d = spacing - 47250 / w;
    int64_t e = d;
    for (int i = 0; d <= 0 && i < 5; ++i) {
      // A grain that began -d samples ago has read that many samples past its start e and moved
      // its window by as many steps.
      grains[i] = {n > 0 ? Loop(e - d, n) : 0, -d * windowStep, true};
      d += spacing;
      e += hop;
    }
    // Intermediate decrements before it compares with 0, so a countdown of 0 or less would run
    // past the test and start no further grains.
    countdown = d > 0 ? d : 1;
    nextStart = n > 0 ? Loop(e, n) : 0;
    previous = current = fraction = 0;
  }

  int64_t Intermediate() {
    const auto n = static_cast<int64_t>(source.size());
    int64_t acc = 0;
    for (auto& g : grains) {
      if (!g.active) continue;
      acc += source[g.read] * Window()[g.phase / 256];
      g.read = (g.read + 1) % n;
      g.phase += windowStep;
      if (g.phase >= 47250 * 256) g.active = false;
    }
    // New grains start after the mix, so they are first heard in the next call, and a slot freed
    // just above can be reused at once. If no slot is free the grain is dropped, but nextStart
    // still moves on by one hop.
    if (--countdown == 0) {
      countdown = spacing;
      for (auto& g : grains) {
        if (!g.active) {
          g = {nextStart, 0, true};
          break;
        }
      }
      nextStart = (nextStart + hop) % n;
    }
    // The limits are sample values times 8192: 0x0FFFE000 is 32767 * 8192, and -268435456 is
    // -32768 * 8192, which is returned as -32767.
    if (acc >= 0x0FFFE000) return 32767;
    if (acc <= -268435456) return -32767;
    // Rounds down like an arithmetic shift by 13; integer division would round negative sums
    // towards zero and differ by one.
    return std::floor(static_cast<double>(acc) / 8192.0);
  }

  std::vector<int16_t> Render(int count) {
    std::vector<int16_t> out;
    if (source.empty()) return std::vector<int16_t>(count, 0);
    // A call begins by taking one intermediate sample, whatever step the last call left in
    // fraction. At steps other than 16384 the result therefore depends on how the output is cut
    // into blocks, and the comparison must use the same blocks on both sides.
    int64_t need = 0, have = -1;
    for (int k = 0; k < count; ++k) {
      while (need > have) {
        previous = current;
        current = Intermediate();
        ++have;
      }
      const int64_t frac = fraction % 16384;
      // The weights add up to 16383, not 16384, so even at frac 0 a previous sample of 1000 comes
      // out as 999.
      out.push_back(static_cast<int16_t>(std::floor(((16383 - frac) * previous + frac * current) / 16384.0)));
      // The sum is stored unreduced and only its remainder is used by the next output, so after a
      // unity step fraction reads 16384 rather than 0.
      fraction = frac + resample;
      need += fraction / 16384;
    }
    return out;
  }
};

std::vector<int16_t> Tone(double hz, int samples, double amplitude = 12000.0) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i) v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100.0)));
  return v;
}

using test::Noise;
using test::PeakFrequency;

TEST(PitchParameters, KnownKeysAndPublishedResults) {
  struct Case {
    int32_t pitch, hop, spacing, windowStep;
  };
  const Case cases[] = {{16384, 1395, 1395, 2200}, {32768, 883, 1766, 1600}, {8192, 1953, 976, 2800}};
  for (const Case& c : cases) {
    PitchShifter s;
    ComputePitchParameters(s, c.pitch, 0);
    EXPECT_EQ(s.SourceHop, c.hop) << c.pitch;
    EXPECT_EQ(s.GrainSpacing, c.spacing) << c.pitch;
    EXPECT_EQ(s.WindowStep, c.windowStep) << c.pitch;
    EXPECT_EQ(s.ResampleStep, c.pitch);
    EXPECT_EQ(gEngine.params.ResultTable[20], c.hop);
    EXPECT_EQ(gEngine.params.ResultTable[21], c.spacing);
    EXPECT_EQ(gEngine.params.ResultTable[22], c.windowStep);
    ComputePitchParameters(s, c.pitch, 1);
    EXPECT_EQ(s.ResampleStep, 16384) << "stretch mode holds the resampler at unity";
  }
}

TEST(PitchParameters, EveryKeyMatchesTheModel) {
  for (int key = 0; key < 25; ++key) {
    const int32_t p = kKeyPitchValues[key];
    PitchShifter s;
    ComputePitchParameters(s, p, 0);
    Model m;
    m.Parameters(p, false);
    EXPECT_EQ(s.SourceHop, m.hop) << key;
    EXPECT_EQ(s.GrainSpacing, m.spacing) << key;
    EXPECT_EQ(s.WindowStep, m.windowStep) << key;
    // The source advances about one sample per output sample at every key.
    EXPECT_NEAR(static_cast<double>(s.SourceHop) / s.GrainSpacing * p / 16384.0, 1.0, 0.002) << key;
  }
}

// In the model's formulas a pitch of 0 would give a spacing of 0, and -16384 a divisor of 0.
TEST(PitchParameters, OutOfRangePitchesAreClamped) {
  const int32_t bad[] = {0, -16384, -40000, 100, 1 << 30};
  for (int32_t p : bad) {
    PitchShifter s;
    ComputePitchParameters(s, p, 0);
    EXPECT_GT(s.GrainSpacing, 0) << p;
    EXPECT_GT(s.ResampleStep, 0) << p;
    EXPECT_EQ(s.ResampleStep, ClampKeyPitch(p));
  }
}

using test::RenderCase;

TEST(RenderGrains, MatchesThePlainModel) {
  const RenderCase cases[] = {
      {"key 12", 16384, false, Noise(20000, 1, 20000), {1000, 257, 4096, 1, 9000}},
      {"key 0", 8192, false, Noise(20000, 2, 20000), {3000, 333, 7000}},
      {"key 24", 32768, false, Noise(20000, 3, 20000), {2048, 1, 2, 5000, 4000}},
      {"key 13", 17357, false, Tone(440, 12000), {5000, 5000, 777}},
      {"stretch at 32768", 32768, true, Noise(20000, 4, 20000), {4096, 4096, 4096}},
      {"stretch at 8192", 8192, true, Noise(9000, 5, 20000), {10000, 3}},
      {"source shorter than a grain", 16384, false, Noise(300, 6, 20000), {6000, 6000}},
      {"source shorter than a hop, octave up", 32768, false, Noise(50, 7, 20000), {7000, 100}},
      {"source of one sample, octave down", 8192, false, {12345}, {3000}},
      {"full-scale square clips", 16384, false, [] {
         std::vector<int16_t> v(8000);
         for (size_t i = 0; i < v.size(); ++i) v[i] = (i / 400) % 2 ? -32767 : 32767;
         return v;
       }(), {8000}},
      {"full-scale square clips at key 24", 32768, false, std::vector<int16_t>(3000, -32768), {5000}},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Model m;
    m.source = c.source;
    m.Parameters(c.pitch, c.stretch);
    m.Init();
    PitchShifter s;
    ComputePitchParameters(s, c.pitch, c.stretch ? 1 : 0);
    std::vector<int16_t> out(16, 0);
    InitPitchShifter(s, Window().data(), c.source.data(), out.data(), static_cast<int32_t>(c.source.size()), 16);
    ComputePitchParameters(s, c.pitch, c.stretch ? 1 : 0);
    bool clipped = false;
    for (int block : c.blocks) {
      // One extra element holds a marker that shows a write past the block; it is removed before
      // the comparison with the model.
      std::vector<int16_t> got(block + 1, 777);
      s.Output = got.data();
      s.Count = block;
      EXPECT_EQ(RenderGrains(s), 0);
      EXPECT_EQ(s.Output, got.data() + block);
      EXPECT_EQ(got[block], 777) << "nothing written past Count";
      got.pop_back();
      const std::vector<int16_t> want = m.Render(block);
      // Stops at the first differing block, since both sides carry their state on and later blocks
      // would differ as well.
      ASSERT_EQ(got, want);
      for (const Grain& g : s.Grains) {
        EXPECT_GE(g.ReadIndex, 0);
        EXPECT_LT(g.ReadIndex, static_cast<int32_t>(c.source.size()));
      }
      // Looks at the newest intermediate sample at the end of a block, not at the samples within
      // it.
      if (m.current == 32767 || m.current == -32767) clipped = true;
      EXPECT_NE(s.Current, -32768);
    }
    // The check is chosen by the case's name: a case meant to reach the limit needs "clips" in its
    // text.
    if (std::string(c.what).find("clips") != std::string::npos) {
      EXPECT_TRUE(clipped);
    }
  }
}

TEST(RenderGrains, UnityPitchKeepsTheFractionAtZero) {
  const std::vector<int16_t> src = Noise(10000, 9, 30000);
  PitchShifter s;
  ComputePitchParameters(s, 16384, 0);
  std::vector<int16_t> out(4000);
  InitPitchShifter(s, Window().data(), src.data(), out.data(), 10000, 4000);
  ComputePitchParameters(s, 16384, 0);
  // Read before rendering, because the first output is made from this sample and RenderGrains then
  // replaces it.
  int32_t previous = s.Current;
  RenderGrains(s);
  EXPECT_EQ(s.Fraction, 16384) << "the last step carried exactly one intermediate sample";
  // Each output is the intermediate sample before the newest, times 16383/16384;
  // the newest of one output is the previous of the next.
  EXPECT_EQ(out[0], static_cast<int16_t>((16383 * previous) >> 14));
  EXPECT_NE(std::count(out.begin(), out.end(), 0), 4000);
}

TEST(RenderGrains, CountZeroWritesAndChangesNothing) {
  const std::vector<int16_t> src = Noise(5000, 10, 30000);
  PitchShifter s;
  ComputePitchParameters(s, 32768, 0);
  std::vector<int16_t> out(8, 55);
  InitPitchShifter(s, Window().data(), src.data(), out.data(), 5000, 0);
  ComputePitchParameters(s, 32768, 0);
  // Renders a little first, so that the state compared below is that of a running shifter and not
  // just its initial values.
  std::vector<int16_t> warm(100);
  s.Output = warm.data();
  s.Count = 100;
  RenderGrains(s);
  const PitchShifter before = s;
  s.Output = out.data();
  s.Count = 0;
  EXPECT_EQ(RenderGrains(s), 0);
  EXPECT_EQ(out, std::vector<int16_t>(8, 55));
  EXPECT_EQ(s.Output, out.data());
  EXPECT_EQ(s.Fraction, before.Fraction);
  EXPECT_EQ(s.Countdown, before.Countdown);
  EXPECT_EQ(s.NextStart, before.NextStart);
  EXPECT_EQ(s.Current, before.Current);
  for (int g = 0; g < kGrainCount; ++g) {
    EXPECT_EQ(s.Grains[g].Phase, before.Grains[g].Phase);
    EXPECT_EQ(s.Grains[g].ReadIndex, before.Grains[g].ReadIndex);
  }
}

TEST(RenderGrains, NoSourceOrEmptySourceGivesSilence) {
  std::vector<int16_t> out(300, 99);
  const int16_t one = 5;
  // Variant 0 has no source pointer, variant 1 a source length of 0, and variant 2 no window
  // table.
  for (int variant = 0; variant < 3; ++variant) {
    PitchShifter s;
    ComputePitchParameters(s, 16384, 0);
    InitPitchShifter(s, variant == 2 ? nullptr : Window().data(), variant == 0 ? nullptr : &one, out.data(),
                     variant == 1 ? 0 : 1, 300);
    // Refilled after InitPitchShifter, so the zeros expected below must come from RenderGrains.
    std::fill(out.begin(), out.end(), 99);
    RenderGrains(s);
    EXPECT_EQ(out, std::vector<int16_t>(300, 0)) << variant;
  }
}

// The line of the grain comb nearest f0, where a steady tone lands.
double CombLine(double f0, const PitchShifter& s) {
  // Cycles by which the tone's phase slips from one grain to the next, because grains start
  // SourceHop apart in the source but GrainSpacing apart in the output. Equal distances give 0 and
  // leave the tone where it is.
  const double c = f0 * (s.SourceHop - s.GrainSpacing) / 44100.0;
  // Whole cycles of slip are inaudible, so only the remainder, at most half a cycle either way,
  // shifts the tone.
  const double rho = c - std::round(c);
  return (f0 + rho * 44100.0 / s.GrainSpacing) * s.ResampleStep / 16384.0;
}

struct ToneRun {
  std::vector<int16_t> out;
  PitchShifter shifter;
  int32_t sourceAdvance;  // source samples the grain starts moved on
};

ToneRun RenderTone(double f0, int32_t pitch, bool stretch, int outSamples) {
  ToneRun r;
  // Static because the returned shifter still refers to this source. The next call replaces the
  // contents, so an earlier run's shifter should be used for its parameters, not for more
  // rendering.
  static std::vector<int16_t> src;
  src = Tone(f0, 6 * 44100);
  PitchShifter& s = r.shifter;
  ComputePitchParameters(s, pitch, stretch ? 1 : 0);
  r.out.assign(outSamples, 0);
  InitPitchShifter(s, Window().data(), src.data(), r.out.data(), static_cast<int32_t>(src.size()), 0);
  ComputePitchParameters(s, pitch, stretch ? 1 : 0);
  const int32_t start = s.NextStart;
  for (int at = 0; at < outSamples; at += 4410) {
    s.Output = r.out.data() + at;
    s.Count = std::min(4410, outSamples - at);
    RenderGrains(s);
  }
  const int32_t length = static_cast<int32_t>(src.size());
  // The difference is known only modulo the source length of 264600 samples. The largest advance
  // expected here, 88200 * 16384 / 10320 or about 140026, stays below that.
  r.sourceAdvance = ((s.NextStart - start) % length + length) % length;
  return r;
}

TEST(RenderGrains, SteadyTonesLandOnTheNearestCombLine) {
  struct Mode {
    const char* what;
    int32_t pitch;
    bool stretch;
  };
  const Mode modes[] = {{"key 0", 8192, false}, {"key 13", 17357, false}, {"key 24", 32768, false},
                        {"stretch at 32768", 32768, true}, {"stretch at 10320", 10320, true}};
  const double tones[] = {110, 220, 440, 1000, 1760};
  for (const Mode& m : modes) {
    for (double f0 : tones) {
      SCOPED_TRACE(std::string(m.what) + " at " + std::to_string(f0) + " Hz");
      const int n = 2 * 44100;
      const ToneRun r = RenderTone(f0, m.pitch, m.stretch, n);
      const double want = CombLine(f0, r.shifter);
      const double got = PeakFrequency(r.out, 13230, 66150, want * 0.96, want * 1.04);
      EXPECT_NEAR(got, want, want * 0.001);
      // The length: the source moves on one sample per output sample, or
      // 1 / r in stretch mode (within a hop).
      const double expectAdvance = m.stretch ? n * 16384.0 / m.pitch : n;
      // NextStart moves in whole hops, hence a tolerance of one hop.
      EXPECT_NEAR(r.sourceAdvance, expectAdvance, r.shifter.SourceHop + 1);
    }
  }
}

// At 1000 Hz the slip is 1000 * (883 - 1766) / 44100 = -20.023 cycles, leaving -0.023; the line
// lies at 1000 - 0.57 Hz, and doubling gives 1998.9.
TEST(RenderGrains, OctaveUpFigures) {
  const ToneRun k1 = RenderTone(1000, 32768, false, 2 * 44100);
  EXPECT_NEAR(CombLine(1000, k1.shifter), 1998.9, 0.05);
  const double got = PeakFrequency(k1.out, 13230, 66150, 1900, 2100);
  EXPECT_NEAR(got, 1998.9, 2.0);
  EXPECT_NEAR(got, 2000.0, 20.0) << "within 1 % of the octave";
  // At 440 Hz the slip is -8.810 cycles, 0.190 above the nearest whole number, so the line rises
  // by 4.75 Hz to 444.75 and is doubled to 889.5 instead of 880.
  const ToneRun a = RenderTone(440, 32768, false, 2 * 44100);
  EXPECT_NEAR(PeakFrequency(a.out, 13230, 66150, 840, 920), 889.5, 0.9);
}

}  // namespace
}  // namespace qpz
