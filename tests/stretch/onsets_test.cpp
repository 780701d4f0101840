/*
 * Tests the path from samples to marked segments: two moving means of the absolute samples, a wide
 * and a narrow one, feed the onset search, which returns regions as pairs of marker and length.
 * Marking then turns region boundaries into segments with a negative length and gives a score. The
 * core works on the caller's arrays, so the input has to be set before the envelopes are made and
 * the segments before marking, and marking with apply changes the test's own vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>

#include "stretch/stretch_core.h"

namespace qpz::stretch {
namespace {

// The circular mean of |v| over window values from i - window/2, by brute force.
std::vector<int16_t> BruteEnvelope(const std::vector<int16_t>& v, int32_t window) {
  const int32_t n = static_cast<int32_t>(v.size());
  std::vector<int16_t> out(v.size());
  for (int32_t i = 0; i < n; ++i) {
    int64_t sum = 0;
    // The remainder of a negative number is negative in C++, hence the second + n and % n. With n
    // = 7, window = 20, i = 0 and k = 0 the index is -10, -10 % 7 = -3, and -3 + 7 = 4. A window
    // longer than the input counts samples several times.
    for (int32_t k = 0; k < window; ++k) sum += std::abs(static_cast<int32_t>(v[((i - window / 2 + k) % n + n) % n]));
    out[i] = static_cast<int16_t>(std::min<int64_t>(sum / window, 32767));
  }
  return out;
}

TEST(Envelope, IsTheCircularMovingMean) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> d(-32768, 32767);
  struct Case {
    size_t samples;
    int32_t window;
  } cases[] = {{5000, 140}, {5000, 20}, {100, 140}, {7, 20}, {1, 20}, {33, 3}};
  for (const Case& c : cases) {
    std::vector<int16_t> v(c.samples);
    for (auto& s : v) s = static_cast<int16_t>(d(rng));
    StretchCore core;
    core.SetInput(v.data(), static_cast<int32_t>(v.size() * 2));
    std::vector<int16_t> e(v.size());
    core.ComputeEnvelope(v.data(), e.data(), c.window);
    EXPECT_EQ(e, BruteEnvelope(v, c.window)) << c.samples << " / " << c.window;
    // Stretches made apart, from the end backwards, equal the whole.
    for (int32_t stretch : {1, 3, 1000, 4096}) {
      // The filler makes a slot that no stretch wrote differ from the whole envelope.
      std::vector<int16_t> apart(v.size(), 0x5A5A);
      // Starts at the last multiple of the stretch length inside the input. For 5000 samples and
      // 4096 that is 4096, then 0; the first call asks for an end of 8192, so the end has to be
      // cut to the input's length.
      for (int32_t from = (static_cast<int32_t>(v.size()) - 1) / stretch * stretch; from >= 0; from -= stretch)
        core.ComputeEnvelope(v.data(), apart.data(), c.window, from, from + stretch);
      EXPECT_EQ(apart, e) << c.samples << " / " << c.window << " in stretches of " << stretch;
    }
  }
  // Full-scale negative samples average to the largest 16-bit value.
  std::vector<int16_t> loud(300, -32768);
  StretchCore core;
  // The length is in bytes: 300 samples of two bytes.
  core.SetInput(loud.data(), 600);
  std::vector<int16_t> e(300);
  core.ComputeEnvelope(loud.data(), e.data(), 140);
  EXPECT_EQ(e[150], 32767);
}

// Bursts of a tone after silence, each burst `len` long.
std::vector<int16_t> Bursts(const std::vector<int32_t>& starts, int32_t len, int32_t total) {
  std::vector<int16_t> v(static_cast<size_t>(total), 0);
  for (int32_t s : starts) {
    // Phase and decay restart at each burst, so its first sample is 0 and the level falls to about
    // 37 % after 4000 samples. Where bursts overlap, the later one in the list overwrites the
    // earlier.
    for (int32_t i = 0; i < len && s + i < total; ++i) {
      v[s + i] = static_cast<int16_t>(12000 * std::exp(-i / 4000.0) * std::sin(2 * M_PI * i / 97.0));
    }
  }
  return v;
}

struct Analysis {
  std::vector<int32_t> regions;
  // The last entry is the end of the last region, not an onset.
  std::vector<int32_t> onsets;  // region boundaries
};

Analysis Analyse(const std::vector<int16_t>& v) {
  StretchCore core;
  core.SetInput(v.data(), static_cast<int32_t>(v.size() * 2));
  std::vector<int16_t> e1(v.size()), e2(v.size());
  core.ComputeEnvelope(v.data(), e1.data(), 140);
  core.ComputeEnvelope(v.data(), e2.data(), 20);
  Analysis a;
  a.regions = core.DetectOnsets(e1.data(), e2.data());
  int32_t at = 0;
  // Even slots hold the marker and odd slots a length, so lengths 20000 and 30000 give the
  // boundaries 20000 and 50000. A wrong marker fails the calling test without stopping it.
  for (size_t i = 0; i < a.regions.size(); ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(a.regions[i], kRegionMarker) << i;
      continue;
    }
    at += a.regions[i];
    a.onsets.push_back(at);
  }
  return a;
}

TEST(Onsets, FindsTheStartsOfBursts) {
  const std::vector<int32_t> starts = {20000, 50000, 81234};
  const std::vector<int16_t> v = Bursts(starts, 15000, 110000);
  const Analysis a = Analyse(v);
  // One region before each onset and one after the last; they cover the input.
  ASSERT_EQ(a.onsets.size(), starts.size() + 1);
  EXPECT_EQ(a.onsets.back(), 110000);
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_NEAR(a.onsets[i], starts[i], 60) << i;
    // Settled next to a quiet sample.
    EXPECT_LE(std::abs(v[a.onsets[i]]), 2000) << i;
  }
}

TEST(Onsets, SteadySoundHasNoOnset) {
  // Without an onset the list is empty; it does not hold one region over the whole input.
  EXPECT_TRUE(Analyse(std::vector<int16_t>(20000, 0)).regions.empty());
  std::vector<int16_t> hum(20000);
  for (size_t i = 0; i < hum.size(); ++i) hum[i] = static_cast<int16_t>(40 * std::sin(i * 0.05));
  EXPECT_TRUE(Analyse(hum).regions.empty());
}

std::vector<int32_t> Regions(std::initializer_list<int32_t> lengths) {
  std::vector<int32_t> r;
  for (int32_t l : lengths) {
    r.push_back(kRegionMarker);
    r.push_back(l);
  }
  return r;
}

TEST(Onsets, MarkingChoosesTheSegmentAtEachBoundary) {
  struct Case {
    const char* what;
    std::vector<int32_t> regions;
    // A boundary marks the segment it falls in, so 2100 marks segment 4 (2000 to 2500), but 2450
    // is only 50 before that segment's end and marks segment 5. The end of the last region marks
    // nothing. In the merging case the boundaries at 600 and 1300 vanish and only 2500 is left.
    std::vector<size_t> marked;  // segments of 500 that become negative
    // One marked segment gives 5 x 500 / 5000, which truncates to 0; two give 5 x 1000 / 5000 = 1.
    int32_t score;               // 5 x marked / total, truncated
  } cases[] = {
      {"boundary on a segment start", Regions({2000, 3000}), {4}, 0},
      {"boundary inside, far from the end", Regions({2100, 2900}), {4}, 0},
      {"boundary within 80 of the end", Regions({2450, 2550}), {5}, 0},
      {"short regions merge", Regions({600, 700, 1200, 2500}), {5}, 0},
      {"two boundaries", Regions({1500, 1500, 2000}), {3, 6}, 1},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> segments(10, 500);
    StretchCore core;
    core.SetSegments(segments.data(), 10);
    // The call without apply comes first, while the lengths are still positive, to show that it
    // gives the same score and leaves them alone.
    EXPECT_EQ(core.MarkOnsets(c.regions, false), c.score) << c.what;
    EXPECT_EQ(segments, std::vector<int16_t>(10, 500)) << c.what << ": nothing marked without apply";
    EXPECT_EQ(core.MarkOnsets(c.regions, true), c.score) << c.what;
    for (size_t j = 0; j < segments.size(); ++j) {
      const bool expect = std::find(c.marked.begin(), c.marked.end(), j) != c.marked.end();
      EXPECT_EQ(segments[j] < 0, expect) << c.what << " segment " << j;
    }
  }
}

TEST(Onsets, MarkingScoreAndRefusals) {
  std::vector<int16_t> segments(20, 250);
  StretchCore core;
  core.SetSegments(segments.data(), 20);
  // Ten boundaries on 5000 samples mark ten segments of 250: half the input.
  std::vector<int32_t> many = Regions({1000, 1000, 1000, 1000, 1000});
  // The four inner boundaries, 1000 to 4000, mark four segments of 250, which is 1000 of 5000
  // samples and a score of 1.
  EXPECT_EQ(core.MarkOnsets(many, false), 5 * 1000 / 5000);
  std::vector<int16_t> big(10, 1000);
  core.SetSegments(big.data(), 10);
  // Ten regions have nine inner boundaries, each marking a segment of 1000: 45000 / 10000
  // truncates to 4.
  EXPECT_EQ(core.MarkOnsets(Regions({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}), false),
            9 * 1000 * 5 / 10000);
  // No region, or more than 25 pairs: -1 and nothing marked.
  std::vector<int32_t> tooMany;
  for (int i = 0; i < 26; ++i) {
    tooMany.push_back(kRegionMarker);
    tooMany.push_back(1000);
  }
  EXPECT_EQ(core.MarkOnsets({}, true), -1);
  EXPECT_EQ(core.MarkOnsets(tooMany, true), -1);
  // Has to stand before the next call, which is accepted and may change this vector in place.
  EXPECT_EQ(big, std::vector<int16_t>(10, 1000));
  // Regions that end before the segments, or segments before the regions.
  EXPECT_GE(core.MarkOnsets(Regions({3000, 1000}), true), 0);
  // The two segments end at 2000 while the regions have a boundary at 3000, so marking has to stop
  // at the end of the segment list. Only a score that is not negative is asked for.
  std::vector<int16_t> few(2, 1000);
  core.SetSegments(few.data(), 2);
  EXPECT_GE(core.MarkOnsets(Regions({1500, 1500, 5000}), true), 0);
}

}  // namespace
}  // namespace qpz::stretch
