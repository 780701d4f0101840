// Measured behaviour of the whole stretcher on a tone: the pitch stays and
// the length follows the ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "stretch/sample_stretcher.h"
#include "support/wav_fixture.h"

namespace qpz::stretch {
namespace {

// Frequency from the rising zero crossings in [from, to), interpolated
// between samples; 0 when there are fewer than two.
double CrossingFrequency(const std::vector<int16_t>& v, size_t from, size_t to, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  // Starts at 1 at the earliest because each step looks back at the sample before it.
  for (size_t i = std::max<size_t>(from, 1); i < to && i < v.size(); ++i) {
    if (v[i - 1] < 0 && v[i] >= 0) {
      // The crossing is placed in proportion to the two values: -30 followed by 10 lies 0.75 of a
      // sample after the first.
      const double t = (i - 1) + static_cast<double>(-v[i - 1]) / (v[i] - v[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  // A number of crossings spans one period fewer, hence the minus one.
  return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

TEST(StretchQuality, ToneKeepsItsPitchAndTheLengthFollowsTheRatio) {
  const std::string dir = test::TempDir("stretch-quality");
  const std::string in = dir + "tone.wav";
  const std::string out = dir + "tone15.wav";
  constexpr size_t kSamples = 88200;  // 2 s
  std::vector<int16_t> tone(kSamples);
  for (size_t i = 0; i < kSamples; ++i) tone[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 220.0 * i / 44100.0));
  test::WriteWav(in, 44100, 1, 16, tone);

  SampleStretcher s;
  ASSERT_EQ(s.Run(in.c_str(), out.c_str(), 1.5f, ""), 0);
  // The longest segment becomes the length tolerance, because the stretcher works in whole
  // segments.
  int32_t longest = 0;
  for (int16_t e : s.segmentTable()) longest = std::max<int32_t>(longest, std::abs(e));
  ASSERT_GT(longest, 0);

  const std::vector<int16_t> v = test::ReadWavSamples16(out);
  const double expectedLength = 1.5 * kSamples;
  ASSERT_EQ(v.size(), static_cast<size_t>(expectedLength));
  // The file has the exact length even if the sound ends early, so the quiet tail is trimmed to
  // find where the tone stops. The threshold of 100 is 1 % of the tone's amplitude.
  size_t extent = v.size();
  while (extent > 0 && std::abs(v[extent - 1]) < 100) --extent;
  EXPECT_NEAR(static_cast<double>(extent), expectedLength, longest)
      << "sounding length " << extent << ", longest segment " << longest;

  const double whole = CrossingFrequency(v, 0, extent, 44100);
  double worst = 0;
  // A window of 0.1 s holds 22 periods, enough to expose a local pitch error that the overall
  // average would hide. A window without two crossings yields 0 Hz and fails.
  for (size_t at = 0; at + 4410 <= extent; at += 4410) {
    const double f = CrossingFrequency(v, at, at + 4410, 44100);
    worst = std::max(worst, std::abs(f - 220.0) / 220.0);
  }
  EXPECT_NEAR(whole, 220.0, 2.2);
  EXPECT_LT(worst, 0.01);
  std::printf("[ measured ] 220 Hz x 1.5: %.2f Hz overall, worst 0.1 s window off by %.2f %%, "
              "sounding length %zu of %.0f samples (longest segment %d)\n",
              whole, 100 * worst, extent, expectedLength, longest);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qpz::stretch
