/*
 * Drives StretchCore on sample and segment arrays held in memory, mostly through CoreJob, and
 * compares the output with exact expected samples. A segment list tiles the input with signed
 * lengths; a positive segment may be repeated or skipped to reach the ratio, while a negative one
 * is marked and keeps its length without repeats. Helpers build inputs whose output reveals which
 * segment was emitted, so repeats, skips and crossfades can be read back from the samples. Buffers
 * are prefilled with kSentinel where a test has to show how far the core wrote. Lengths mix two
 * units: SetInput and StretchRun take bytes, SetOutput, Resample and CoreJob::Run take samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>

#include "stretch/core_job.h"
#include "stretch/stretch_core.h"
#include "stretch/test_signals.h"

namespace qpz::stretch {
namespace {

using testing::CoreJob;
using testing::kSentinel;

std::vector<int16_t> Noise(size_t n, uint32_t seed) { return testing::Noise(n, seed, 20000); }

// Segments of the given lengths (negative = marked) that tile n samples.
std::vector<int16_t> Tiling(size_t n, std::vector<int16_t> pattern) {
  // The pattern is cycled and the last segment is cut, so the absolute lengths add up to exactly
  // n. With n = 10 and {4, -4} the result is 4, -4, 2. The pattern needs a non-zero length, or the
  // loop would not advance.
  std::vector<int16_t> out;
  size_t at = 0;
  for (size_t i = 0; at < n; ++i) {
    int16_t len = pattern[i % pattern.size()];
    const size_t left = n - at;
    // The cut keeps the sign, so a shortened marked segment stays marked: n = 6 with {4, -4} gives
    // 4, -2.
    if (static_cast<size_t>(std::abs(len)) > left) len = static_cast<int16_t>(len < 0 ? -int(left) : int(left));
    out.push_back(len);
    at += std::abs(len);
  }
  return out;
}

// The expected values fit twice the ratio rounded to the nearest integer: 2 x 1.24 = 2.48 gives 2,
// 2 x 1.26 = 2.52 gives 3, and 2 x 0.2 = 0.4 gives 0.
TEST(SegmentStretch, MaxRepeatsFollowsTheRatio) {
  struct Case {
    float ratio;
    int32_t repeats;
  } cases[] = {{1.0f, 2}, {2.0f, 4}, {1.5f, 3}, {0.5f, 1}, {0.2f, 0}, {1.24f, 2}, {1.26f, 3}};
  for (const Case& c : cases) {
    StretchCore core;
    core.SetRatio(c.ratio);
    EXPECT_EQ(core.maxRepeats(), c.repeats) << c.ratio;
  }
  // A core whose ratio was not set must behave as one set to 1.0.
  StretchCore fresh;
  EXPECT_EQ(fresh.ratio(), 1.0f);
  EXPECT_EQ(fresh.maxRepeats(), 2);
}

// At ratio 1 no segment needs repeating or dropping, so the junctions must leave no trace whatever
// the lengths or signs. The short segments matter because they lie near or below the shortest
// crossfade of 10 samples.
TEST(SegmentStretch, RatioOneReproducesTheInputSampleForSample) {
  const std::vector<int16_t> input = Noise(20000, 1);
  struct Case {
    const char* what;
    std::vector<int16_t> segments;
  } cases[] = {
      {"default blocks", Tiling(20000, {1000})},
      {"periods", Tiling(20000, {201, 199, 350, 47, 1799})},
      {"marked ones", Tiling(20000, {120, -300, 240, -90})},
      {"short ones", Tiling(20000, {12, 5, 30})},
  };
  for (const Case& c : cases) {
    CoreJob job{input, c.segments, 1.0f};
    const auto r = job.Run(20000);
    // The return value counts bytes, two for each of the 20000 samples.
    EXPECT_EQ(r.returned, 40000) << c.what;
    EXPECT_TRUE(std::equal(input.begin(), input.end(), r.output.begin())) << c.what;
  }
}

// Emission k of equal segments L long occupies output [kL, (k+1)L); with a
// constant value per segment its middle sample tells which segment it was.
std::vector<int> EmittedSegments(const std::vector<int16_t>& out, int32_t len, int32_t count) {
  // Works only when the segments share one length. The middle is read because a crossfade alters
  // the start of an emission: for 400 samples it covers at most 80, well before sample 200.
  // Dividing by 100 undoes the scaling in Steps.
  std::vector<int> ids;
  for (int32_t k = 0; k < count; ++k) ids.push_back(out[static_cast<size_t>(k * len + len / 2)] / 100);
  return ids;
}

// Segment s holds the constant s * 100, so 30 segments reach 2900 and 40 reach 3900. The value has
// to fit in 16 bits, which limits this scheme to 327 as the highest segment number.
std::vector<int16_t> Steps(int32_t segments, int32_t len) {
  std::vector<int16_t> v;
  for (int32_t s = 0; s < segments; ++s) v.insert(v.end(), static_cast<size_t>(len), static_cast<int16_t>(s * 100));
  return v;
}

TEST(SegmentStretch, RatioTwoDoublesEveryPositiveSegmentAndNoMarkedOne) {
  constexpr int32_t kLen = 400;
  constexpr int32_t kCount = 30;
  struct Case {
    const char* what;
    std::vector<int16_t> pattern;
  } cases[] = {{"all positive", {kLen}}, {"every third marked", {kLen, kLen, -kLen}}, {"alternating", {kLen, -kLen}}};
  for (const Case& c : cases) {
    CoreJob job{Steps(kCount, kLen), Tiling(kCount * kLen, c.pattern), 2.0f};
    const auto r = job.Run(2 * kCount * kLen);
    // The division drops an emission that the end of the output cut short, so the middle sample of
    // each remaining one exists.
    const int emissions = static_cast<int>(r.produced / kLen);
    const std::vector<int> ids = EmittedSegments(r.output, kLen, emissions);
    // Runs of the same segment: a marked one is never repeated; a positive
    // one is emitted twice, or three times when it pays back the time a
    // marked one before it did not take.
    const bool allPositive = c.pattern.size() == 1;
    size_t i = 0;
    while (i < ids.size()) {
      size_t j = i;
      while (j < ids.size() && ids[j] == ids[i]) ++j;
      const int id = ids[i];
      // Tiling made one segment per step, so the number recovered from the samples is also the
      // index into the segment list.
      const bool marked = job.segments[static_cast<size_t>(id)] < 0;
      const size_t run = j - i;
      // The output can end between two repeats of a segment, so the final run of a positive
      // segment may be too short and its count is not checked.
      const bool last = j == ids.size();
      if (marked) {
        EXPECT_EQ(run, 1u) << c.what << " segment " << id;
      } else if (!last && allPositive) {
        EXPECT_EQ(run, 2u) << c.what << " segment " << id;
      } else if (!last) {
        EXPECT_TRUE(run == 2 || run == 3) << c.what << " segment " << id << " run " << run;
      }
      if (i > 0) {
        EXPECT_EQ(id, ids[i - 1] + 1) << c.what << ": no segment is skipped";
      }
      i = j;
    }
    EXPECT_EQ(ids.front(), 0) << c.what;
  }
}

// Half the output length holds 20 emissions of 400 samples for 40 input segments. Neighbouring
// emissions must be exactly two segments apart; which segment comes first is left open.
TEST(SegmentStretch, RatioHalfSkipsAboutEverySecondSegment) {
  constexpr int32_t kLen = 400;
  constexpr int32_t kCount = 40;
  CoreJob job{Steps(kCount, kLen), Tiling(kCount * kLen, {kLen}), 0.5f};
  const auto r = job.Run(kCount * kLen / 2);
  const std::vector<int> ids = EmittedSegments(r.output, kLen, kCount / 2);
  for (size_t k = 1; k < ids.size(); ++k) EXPECT_EQ(ids[k] - ids[k - 1], 2) << k;
}

// Segment 0 is V with its last sample V - jump; segment 1 is U. At ratio 2
// segment 0 is emitted twice; the crossfade after the second junction blends
// U into V over X samples, X following the jump.
TEST(SegmentStretch, CrossfadeLengthFollowsTheJump) {
  // The expected lengths fit jump x 80 / 256 rounded down, held between 10 and 80 and then to half
  // the segment. A jump of 40 gives 12.5, so 12; a jump of 8 gives 2 and is raised to 10; a jump
  // of 100 gives 31, but a 60-sample segment allows 30.
  struct Case {
    int32_t jump;
    int32_t len;
    int32_t expectedX;
  } cases[] = {{0, 400, 10},   {8, 400, 10},    {40, 400, 12},  {64, 400, 20}, {128, 400, 40},
               {255, 400, 79}, {256, 400, 80},  {5000, 400, 80}, {256, 100, 50}, {100, 60, 30}};
  constexpr int32_t kV = 10000;
  constexpr int32_t kU = -10000;
  for (const Case& c : cases) {
    std::vector<int16_t> input(static_cast<size_t>(4 * c.len), kU);
    for (int32_t i = 0; i < c.len; ++i) input[i] = kV;
    // The repeat of segment 0 starts at V again, so this last sample sets the step at the junction
    // to exactly the jump.
    input[c.len - 1] = static_cast<int16_t>(kV - c.jump);
    CoreJob job{input, Tiling(input.size(), {static_cast<int16_t>(c.len)}), 2.0f};
    const auto r = job.Run(2 * c.len);
    const int32_t w = c.len;  // the second emission starts here
    int32_t x = 0;
    // The blend starts halfway, not at pure U: with X = 10, sample 0 is 0, sample 5 is 5000 and
    // sample 9 is 9000. The formula reaches V at i = X, so a blend that runs too long fails the
    // assertion there and the loop cannot run on.
    while (r.output[w + x] != kV) {
      const int32_t i = x;
      const int32_t expected = (kU * (c.expectedX - i) + kV * (c.expectedX + i)) / (2 * c.expectedX);
      ASSERT_EQ(r.output[w + x], expected) << "jump " << c.jump << " i " << i;
      ++x;
    }
    EXPECT_EQ(x, c.expectedX) << "jump " << c.jump << " len " << c.len;
  }
}

TEST(SegmentStretch, SilenceFollowsWhenTheSegmentsRunOut) {
  const std::vector<int16_t> input = Noise(10000, 3);
  // The segments cover 4000 of the 10000 input samples. The rest of the output must be zeros even
  // though more input is present, because the list decides what is played.
  CoreJob job{input, Tiling(4000, {1000}), 1.0f};
  const auto r = job.Run(10000);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 4000, r.output.begin()));
  for (int i = 4000; i < 10000; ++i) ASSERT_EQ(r.output[i], 0) << i;
}

TEST(SegmentStretch, NoInputReturnsMinusOne) {
  CoreJob job{{}, {1000}, 1.5f};
  EXPECT_EQ(job.Run(100).returned, -1);
}

TEST(SegmentStretch, SegmentsPastTheInputReadZeros) {
  // A table that claims 3000 samples of an input of 1500.
  const std::vector<int16_t> input = Noise(1500, 4);
  CoreJob job{input, {1000, 1000, 1000}, 1.0f};
  const auto r = job.Run(3000);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), r.output.begin()));
  for (int i = 1500; i < 3000; ++i) ASSERT_EQ(r.output[i], 0) << i;
  // Nothing may be written more than 16384 samples past the 3000 wanted. What lies between is not
  // checked.
  for (size_t i = 3000 + 16384; i < r.output.size(); ++i) ASSERT_EQ(r.output[i], kSentinel);
}

TEST(SegmentStretch, TheLastEmissionStopsAtTheReserve) {
  // Long segments and a small reserve: the last emission would run far past.
  const std::vector<int16_t> input = Noise(90000, 5);
  // The second segment would end at 60000. With 45000 samples wanted and a reserve of 100, writing
  // must stop at 45100, in the middle of that segment.
  CoreJob job{input, Tiling(90000, {30000}), 1.0f, 100};
  const auto r = job.Run(45000);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 45100, r.output.begin()));
  for (size_t i = 45100; i < r.output.size(); ++i) ASSERT_EQ(r.output[i], kSentinel) << i;
}

TEST(SegmentStretch, StepsThatAnnounceTheirWritesGiveTheSameOutputAndWriteNoFurther) {
  // The cases include 32767, the largest length a 16-bit entry can hold, and a list that ends
  // 30000 samples before the wanted length, so steps that write silence are covered too.
  struct Case {
    const char* what;
    size_t samples;
    std::vector<int16_t> pattern;
    float ratio;
    int32_t want;
  } cases[] = {{"short segments", 200000, {400, -300, 1000, 90}, 1.5f, 300000},
               {"long segments", 200000, {32767, 20000, -30000}, 2.25f, 450000},
               {"shrunk", 200000, {700, 1200}, 0.5f, 100000},
               {"segments run out", 40000, {1000}, 1.0f, 70000},
               {"one step", 9000, {500}, 1.5f, 13500}};
  for (const Case& c : cases) {
    CoreJob job{Noise(c.samples, 7), Tiling(c.samples, c.pattern), c.ratio, 32768};
    const auto plain = job.Run(c.want);
    const int32_t capacity = c.want + 32768;
    // The 64 samples past the capacity stay kSentinel. They take part in the comparison with the
    // plain run, so a write beyond the capacity shows up as a difference.
    std::vector<int16_t> output(static_cast<size_t>(capacity + 64), kSentinel);
    int64_t reached = 0;
    int32_t calls = 0;
    bool wroteAhead = false;
    StretchCore core;
    core.SetRatio(c.ratio);
    core.SetInput(job.input.data(), static_cast<int32_t>(job.input.size() * 2));
    core.SetSegments(job.segments.data(), static_cast<int32_t>(job.segments.size()));
    core.SetOutput(output.data(), capacity);
    const int32_t returned = core.StretchRun(c.want * 2, [&](int64_t reach) {
      ++calls;
      // Nothing is written yet where no earlier call let the writes reach.
      for (int64_t i = reached; i < capacity; ++i) wroteAhead |= output[static_cast<size_t>(i)] != kSentinel;
      // The scan above must come before this update, since it tests the promise made by earlier
      // calls. The maximum keeps a smaller later reach from lowering the mark. The reach is an
      // exclusive sample index.
      reached = std::max(reached, reach);
    });
    EXPECT_EQ(output, plain.output) << c.what;
    EXPECT_EQ(returned, plain.returned) << c.what;
    EXPECT_EQ(core.produced, plain.produced) << c.what;
    EXPECT_FALSE(wroteAhead) << c.what;
    // A step asks for at most kStepSamples and makes at most a segment more.
    EXPECT_GE(calls, 1 + c.want / (kStepSamples + 32767)) << c.what;
    // The bound above can be as low as 1 for a small job, so this asks for at least two
    // announcements even for 13500 samples.
    EXPECT_GT(calls, 1) << c.what;
  }
}

TEST(SegmentStretch, TheSegmentListIsNotChangedByARun) {
  // Lengths that change by more than a fifth right at the start: no
  // re-marking by length change happens.
  const std::vector<int16_t> segments = {100, 300, 60, 500, 200, 900, 150, 1000, 1000, 1000};
  // The lengths are positive, so their plain sum, 5210, is the input length.
  const int32_t total = std::accumulate(segments.begin(), segments.end(), 0);
  for (float ratio : {0.5f, 1.0f, 1.5f, 3.0f}) {
    CoreJob job{Noise(static_cast<size_t>(total), 6), segments, ratio};
    job.Run(static_cast<int32_t>(total * ratio));
    EXPECT_EQ(job.segments, segments) << ratio;
  }
}

TEST(SegmentStretch, OutputLengthFollowsTheRatio) {
  const std::vector<int16_t> input = Noise(50000, 7);
  for (float ratio : {0.3f, 0.75f, 1.5f, 2.5f}) {
    CoreJob job{input, Tiling(50000, {300, 280, -320})};
    job.ratio = ratio;
    const int32_t want = static_cast<int32_t>(50000 * ratio);
    const auto r = job.Run(want);
    // The tolerance is two of the longest segments, since the core works in whole segments. At
    // ratio 1.5 the target is 75000 and the result must lie between 74361 and 75639.
    EXPECT_GT(r.produced, want - 320 * 2) << ratio;
    EXPECT_LT(r.produced, want + 320 * 2) << ratio;
  }
}

TEST(Resample, RatioOneCopiesAndThenRepeatsTheLastSample) {
  const std::vector<int16_t> input = Noise(1000, 8);
  StretchCore core;
  core.SetInput(input.data(), 2000);
  std::vector<int16_t> out(1200, kSentinel);
  // The capacity is 100 samples smaller than the buffer, so the tail can show an overrun.
  core.SetOutput(out.data(), 1100);
  core.Resample(1100);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
  for (int i = 1000; i < 1100; ++i) ASSERT_EQ(out[i], input.back()) << i;
  for (int i = 1100; i < 1200; ++i) ASSERT_EQ(out[i], kSentinel) << i;
}

TEST(Resample, InterpolatesLinearly) {
  const std::vector<int16_t> input = {0, 1000, -1000, 3000};
  StretchCore core;
  core.SetRatio(2.0f);
  core.SetInput(input.data(), 8);
  std::vector<int16_t> out(9);
  core.SetOutput(out.data(), 9);
  core.Resample(9);
  // Output j reads input position j / 2: position 0.5 gives 500 and 1.5, between 1000 and -1000,
  // gives 0. Positions past 3 have no right neighbour and hold the last value, 3000.
  EXPECT_EQ(out, (std::vector<int16_t>{0, 500, 1000, 0, -1000, 1000, 3000, 3000, 3000}));
}

TEST(Resample, FixedRatioSlowsDownBySixteenFifteenths) {
  std::vector<int16_t> input(3000);
  // The ramp ends at 29990, which still fits in 16 bits. Output 1600 reads input position 1500, so
  // 15000 is expected there.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(i * 10);
  StretchCore core;
  core.SetRatio(1.0666667f);
  core.SetInput(input.data(), 6000);
  std::vector<int16_t> out(3200);
  core.SetOutput(out.data(), 3200);
  core.Resample(3200);
  // A ramp stays a ramp, 15/16 as steep.
  for (int j = 0; j < 3150; j += 50) EXPECT_NEAR(out[j], j * 10 * 15.0 / 16.0, 1.0) << j;
}

}  // namespace
}  // namespace qpz::stretch
