// RenderGrains (the span form) held to RenderGrainsPlain (sample by sample):
// the same output and the same final state, call after call, for every key
// region, stretch mode, short and one-sample sources, split and empty calls,
// clipping, wrapping sums and states set up by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/lookup_tables.h"
#include "output/pitch_shifter.h"
#include "output/sound_fixtures.h"

namespace qpz {
namespace {

using test::Noise;
using test::RenderCase;

// A reference to the one shared table is returned, so a test that alters weights has to copy it
// first, as the last test does.
const std::vector<int32_t>& Window() { return test::GrainWindow(); }

// Compares what carries over from one call to the next. Output is left out because each form
// writes to its own buffer, so those pointers differ even when the forms agree. The checks are
// EXPECTs, so one divergence shows the whole set of fields that moved with it.
void ExpectSameState(const PitchShifter& a, const PitchShifter& b) {
  EXPECT_EQ(a.Countdown, b.Countdown);
  EXPECT_EQ(a.NextStart, b.NextStart);
  EXPECT_EQ(a.Previous, b.Previous);
  EXPECT_EQ(a.Current, b.Current);
  EXPECT_EQ(a.Fraction, b.Fraction);
  for (int32_t g = 0; g < kGrainCount; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(a.Grains[g].ReadIndex, b.Grains[g].ReadIndex);
    EXPECT_EQ(a.Grains[g].Phase, b.Grains[g].Phase);
    EXPECT_EQ(a.Grains[g].Active, b.Grains[g].Active);
  }
}

// Renders `count` samples with both forms and compares output and state.
void RenderBoth(PitchShifter& plain, PitchShifter& fast, int count) {
  // One element more than Count, preset to 777, catches a write past the end. It also keeps both
  // buffers non-empty when count is 0, so an empty call still gets a real pointer.
  std::vector<int16_t> want(count + 1, 777);
  std::vector<int16_t> got(count + 1, 777);
  plain.Output = want.data();
  plain.Count = count;
  fast.Output = got.data();
  fast.Count = count;
  EXPECT_EQ(RenderGrainsPlain(plain), 0);
  EXPECT_EQ(RenderGrains(fast), 0);
  // The call must leave Output just past the last sample written; for a count of 0 it stays where
  // it was.
  EXPECT_EQ(fast.Output, got.data() + count);
  EXPECT_EQ(got[count], 777) << "nothing written past Count";
  // Covers the extra element too, so the plain form is also held to leaving its 777 alone.
  EXPECT_EQ(got, want);
  ExpectSameState(fast, plain);
}

// The base comes first in the aggregate, so the inner braces of a table entry fill RenderCase and
// the two values after them are setUp and window. An empty setUp is skipped, and a null window
// means the shared grain window.
struct SpanCase : RenderCase {
  std::function<void(PitchShifter&)> setUp;  // changes to the state after InitPitchShifter
  const std::vector<int32_t>* window;
};

// Renders every block with both forms from one starting state; returns how
// many blocks ended on a clipped intermediate sample.
int CompareForms(const SpanCase& c) {
  const std::vector<int32_t>& window = c.window != nullptr ? *c.window : Window();
  PitchShifter plain;
  ComputePitchParameters(plain, c.pitch, c.stretch ? 1 : 0);
  InitPitchShifter(plain, window.data(), c.source.data(), nullptr, static_cast<int32_t>(c.source.size()), 0);
  // setUp has to come after this second computation and InitPitchShifter, so that neither can
  // overwrite the values it plants. Nothing is recomputed between blocks either, so a planted step
  // or window end is still there when the first block is rendered.
  ComputePitchParameters(plain, c.pitch, c.stretch ? 1 : 0);
  if (c.setUp) c.setUp(plain);
  // Copied only after setUp, so both forms start from the same planted state and read the same
  // window and source.
  PitchShifter fast = plain;
  int fullScale = 0;
  for (size_t b = 0; b < c.blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    RenderBoth(plain, fast, c.blocks[b]);
    // Looks at the last sample of the block only: clipping in the middle of a block is not
    // counted.
    fullScale += fast.Current == 32767 || fast.Current == -32767;
    // Once the states differ, later blocks would only repeat the mismatch. HasFailure covers the
    // whole test, so after one failed case the following cases stop after their first block.
    if (::testing::Test::HasFailure()) break;
  }
  return fullScale;
}

// Starts at +level and changes sign every `half` samples: with half 400, samples 0 to 399 are
// positive, 400 to 799 negative, and 800 is positive again. `half` must not be 0, and level -32768
// has no positive counterpart in 16 bits.
std::vector<int16_t> Square(size_t n, size_t half, int16_t level) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (i / half) % 2 ? static_cast<int16_t>(-level) : level;
  return v;
}

TEST(RenderGrainsSpans, MatchThePlainFormOverTheCases) {
  // A window of large weights: five grains' sums wrap around 32 bits.
  static const std::vector<int32_t> heavy(kGrainWindowLength, 1 << 18);
  const SpanCase cases[] = {
      {{"key 12", 16384, false, Noise(20000, 1, 20000), {1000, 257, 4096, 1, 9000}}, nullptr, nullptr},
      {{"key 0", 8192, false, Noise(20000, 2, 20000), {3000, 333, 7000}}, nullptr, nullptr},
      {{"key 13", 17357, false, Noise(20000, 3, 20000), {5000, 5000, 777}}, nullptr, nullptr},
      {{"key 24", 32768, false, Noise(20000, 4, 20000), {2048, 1, 2, 5000, 4000}}, nullptr, nullptr},
      {{"lowest key pitch", kMinKeyPitch, false, Noise(5000, 5, 20000), {20000}}, nullptr, nullptr},
      {{"highest key pitch", kMaxKeyPitch, false, Noise(5000, 6, 20000), {20000}}, nullptr, nullptr},
      {{"stretch at 32768", 32768, true, Noise(20000, 7, 20000), {4096, 4096, 4096}}, nullptr, nullptr},
      {{"stretch at 8192", 8192, true, Noise(9000, 8, 20000), {10000, 3}}, nullptr, nullptr},
      {{"source shorter than a grain", 16384, false, Noise(300, 9, 20000), {6000, 6000}}, nullptr, nullptr},
      {{"source shorter than a hop", 32768, false, Noise(50, 10, 20000), {7000, 100}}, nullptr, nullptr},
      {{"source of one sample", 8192, false, {12345}, {3000, 17}}, nullptr, nullptr},
      {{"source of one sample at key 24", 32768, false, {-32768}, {3000}}, nullptr, nullptr},
      {{"count 0 and small counts", 16384, false, Noise(4000, 11, 20000), {0, 1, 0, 2, 3, 1, 0, 5, 4000}}, nullptr,
       nullptr},
      {{"one sample per call", 24000, false, Noise(3000, 12, 20000), std::vector<int>(2000, 1)}, nullptr, nullptr},
      {{"full-scale square clips", 16384, false, Square(8000, 400, 32767), {8000}}, nullptr, nullptr},
      {{"full-scale square clips at key 24", 32768, false, std::vector<int16_t>(3000, -32768), {5000}}, nullptr,
       nullptr},
      {{"sums wrap around", 16384, false, Square(6000, 700, 32767), {6000}}, nullptr, &heavy},
      {{"indices outside the loop", 16384, false, Noise(1000, 13, 20000), {3000, 3000}},
       [](PitchShifter& s) {
         // With 1000 source samples the valid indices are 0 to 999; these three become -7, 3005
         // and 1000, so one lies below the range, one several lengths above it and one just past
         // its end.
         s.Grains[0].ReadIndex = -7;
         s.Grains[1].ReadIndex = 3 * s.SourceLength + 5;
         s.Grains[2].ReadIndex = s.SourceLength;
         s.NextStart = -1;
       },
       nullptr},
      {{"next start past the end", 16384, false, Noise(1000, 14, 20000), {3000}},
       [](PitchShifter& s) { s.NextStart = s.SourceLength + 3; }, nullptr},
      {{"grains with phases outside the window", 16384, false, Noise(2000, 15, 20000), {3000}},
       [](PitchShifter& s) {
         // The three active grains sit around the window's limits: before its start, exactly at
         // its end, and on the last phase before the end.
         s.Grains[0] = Grain{5, -256, 1};
         s.Grains[1] = Grain{6, s.WindowEnd, 1};
         s.Grains[2] = Grain{7, s.WindowEnd - 1, 1};
       },
       nullptr},
      {{"a shorter window end", 16384, false, Noise(4000, 16, 20000), {5000}},
       [](PitchShifter& s) { s.WindowEnd = 1000 * 256; }, nullptr},
      {{"a window end of zero", 16384, false, Noise(4000, 17, 20000), {500}},
       [](PitchShifter& s) { s.WindowEnd = 0; }, nullptr},
      {{"a grain start due at once", 16384, false, Noise(4000, 18, 20000), {700}}, [](PitchShifter& s) { s.Countdown = 1; },
       nullptr},
      {{"no grain start ahead", 16384, false, Noise(4000, 19, 20000), {700}}, [](PitchShifter& s) { s.Countdown = 0; },
       nullptr},
      {{"no spacing", 16384, false, Noise(4000, 20, 20000), {700, 700}}, [](PitchShifter& s) { s.GrainSpacing = 0; },
       nullptr},
      {{"resampler held still", 16384, false, Noise(4000, 21, 20000), {700}}, [](PitchShifter& s) { s.ResampleStep = 0; },
       nullptr},
      {{"resampler far above the keys", 16384, false, Noise(4000, 22, 20000), {900}},
       [](PitchShifter& s) { s.ResampleStep = 300000; }, nullptr},
      {{"a fraction carried in above one", 16384, false, Noise(4000, 23, 20000), {900}},
       [](PitchShifter& s) { s.Fraction = 40000; }, nullptr},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int fullScale = CompareForms(c);
    // The check hangs on the case's name: only names containing "clips" must end a block at full
    // scale, so renaming such a case drops the check silently. Both have a single block, so its
    // very last sample has to be clipped.
    if (std::strstr(c.what, "clips") != nullptr) {
      EXPECT_GT(fullScale, 0);
    }
  }
}

TEST(RenderGrainsSpans, MatchThePlainFormOverARandomSweep) {
  // The fixed seed repeats the same trials on each run, though another standard library may draw
  // other values from its distributions.
  std::mt19937 rng(20261225);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    SpanCase c{{"random", std::uniform_int_distribution<int32_t>(kMinKeyPitch, kMaxKeyPitch)(rng),
                std::uniform_int_distribution<int>(0, 3)(rng) == 0, {}, {}},
               nullptr,
               nullptr};
    const int length = std::uniform_int_distribution<int>(1, 30000)(rng);
    // Noise seeds run from 100 to 159, apart from those in the table of cases.
    c.source = Noise(length, static_cast<uint32_t>(trial) + 100, std::uniform_int_distribution<int32_t>(1, 32767)(rng));
    const int calls = std::uniform_int_distribution<int>(1, 6)(rng);
    // A length of 0 can be drawn, so empty calls may turn up between others.
    for (int i = 0; i < calls; ++i) c.blocks.push_back(std::uniform_int_distribution<int>(0, 6000)(rng));
    CompareForms(c);
    if (HasFailure()) break;
  }
}

// The player recomputes the parameters before every block: after a change of
// key the sounding grains' phases lie off the new step's grid while the new
// grains lie on it, and the window's weights are taken again at each step.
TEST(RenderGrainsSpans, MatchThePlainFormWhenTheKeyChangesBetweenBlocks) {
  const std::vector<int16_t> source = Noise(30000, 31, 20000);
  const int32_t keys[] = {16384, 32768, 32768, 8192, 17357, kMaxKeyPitch, kMinKeyPitch, 16384, 24000};
  PitchShifter plain;
  ComputePitchParameters(plain, keys[0], 0);
  InitPitchShifter(plain, Window().data(), source.data(), nullptr, static_cast<int32_t>(source.size()), 0);
  // InitPitchShifter is not called again after this copy, so grains started under one key go on
  // sounding under the next.
  PitchShifter fast = plain;
  int block = 0;
  for (int32_t key : keys) {
    for (int32_t stretch = 0; stretch < 2; ++stretch) {
      SCOPED_TRACE("key " + std::to_string(key) + " stretch " + std::to_string(stretch));
      ComputePitchParameters(plain, key, stretch);
      ComputePitchParameters(fast, key, stretch);
      // Block lengths cycle through 1500, 2477, 3454, 4431 and 5408. Five is odd while stretch
      // alternates, so each length meets both stretch settings: 1500 comes at block 0 without
      // stretch and at block 5 with it.
      RenderBoth(plain, fast, 1500 + 977 * (block++ % 5));
      if (HasFailure()) return;
    }
  }
}

// RenderGrains keeps the window's weights between calls: another window, or
// new contents of the same window after InitPitchShifter, must be read anew.
TEST(RenderGrainsSpans, ReadANewWindowOrANewlyInitialisedOne) {
  const std::vector<int16_t> source = Noise(20000, 32, 20000);
  // A copy, because its weights are changed in place below and the shared table must stay as it
  // is.
  std::vector<int32_t> window = Window();
  std::vector<int32_t> flat(kGrainWindowLength, 8192);
  PitchShifter fast;
  ComputePitchParameters(fast, 32768, 0);
  InitPitchShifter(fast, window.data(), source.data(), nullptr, static_cast<int32_t>(source.size()), 0);
  ComputePitchParameters(fast, 32768, 0);
  PitchShifter plain = fast;
  // State carries on from one comparison to the next, so the order matters: the first call gives
  // RenderGrains weights to keep, which the later ones must not find still in use.
  auto compare = [&](const char* what) {
    SCOPED_TRACE(what);
    RenderBoth(plain, fast, 4000);
  };
  compare("the window");
  // The address stays the same while the contents change, so comparing the Window pointer could
  // not reveal it; InitPitchShifter is the only signal.
  for (int32_t& w : window) w /= 3;
  for (PitchShifter* s : {&fast, &plain}) {
    InitPitchShifter(*s, window.data(), source.data(), nullptr, static_cast<int32_t>(source.size()), 0);
    ComputePitchParameters(*s, 32768, 0);
  }
  compare("new contents after InitPitchShifter");
  // Here only the pointer changes, with no new InitPitchShifter, and the grains already sounding
  // must go on with the flat weights.
  fast.Window = flat.data();
  plain.Window = flat.data();
  compare("another window");
}

}  // namespace
}  // namespace qpz
