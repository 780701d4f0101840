// The take copy: the alignment of the measured offset, the conversion step,
// the silence in front and the rate conversion, on takes made in code.
#include "record/take_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qpz;

namespace {

// Collects what is written; takes at most `limit` bytes in all.
class MemoryOutput : public TakeOutput {
 public:
  explicit MemoryOutput(int64_t limit = INT64_MAX) : limit_(limit) {}
  int32_t Write(const void* data, int32_t bytes) override {
    pieces.push_back(bytes);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(bytes, limit_ - static_cast<int64_t>(out.size())));
    const auto* b = static_cast<const uint8_t*>(data);
    out.insert(out.end(), b, b + n);
    return n;
  }
  std::vector<int16_t> Samples() const {
    std::vector<int16_t> s(out.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), out.data(), s.size() * 2);
    return s;
  }
  std::vector<uint8_t> out;
  std::vector<int32_t> pieces;

 private:
  int64_t limit_;
};

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b(samples.size() * 2);
  if (!b.empty()) std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

TEST(TakeCopy, AlignedOffset) {
  struct Case {
    int32_t offset;
    int32_t frequency;
    int32_t aligned;
  } cases[] = {
      {1000, 44100, 1000},     {-1003, 44100, -1008},   {-1000, 44100, -1000},     {200000, 44100, 0},
      {-160001, 44100, 0},     {160000, 44100, 160000}, {1007, 0, 1000},  // no frequency: not scaled
      {75600, 44100, 75600},  // a one-bar count-in: beyond 32 bits in the product
      {-75600, 44100, -75600}, {75600, 50400, 86400},   {-151200, 37800, -129600}, {3, 44100, 0},
      {-1, 44100, -8},
      {160000, 300000, 725616},  // beyond the highest rate: as 200 000 Hz
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AlignedOffset(c.offset, c.frequency), c.aligned) << c.offset << " at " << c.frequency;
  }
}

TEST(TakeCopy, ConversionStep) {
  struct Case {
    int32_t frequency;
    int32_t step;
  } cases[] = {{44100, 65536}, {50400, 56174}, {99999, 56174}, {37800, 74898}, {0, 74898},
               {-5, 74898},    {47000, 61226}, {44099, 65537}, {44101, 65534}};
  for (const Case& c : cases) EXPECT_EQ(ConversionStep(c.frequency), c.step) << c.frequency;
}

// At 44 100 Hz every sample is (s × 65 535) >> 16 of the take sample at the
// same index: positive ones one lower, zero and negative ones unchanged; the
// last 4 bytes start no sample.
TEST(TakeCopy, UnityRateKeepsEverySampleButTheLastTwo) {
  std::vector<int16_t> take;
  for (int i = 0; i < 40; ++i) take.push_back(static_cast<int16_t>((i % 2 ? -1 : 1) * i * 800));
  take[3] = 32767;
  take[5] = -32768;
  const std::vector<uint8_t> bytes = Bytes(take);
  std::vector<uint8_t> work(kTakeWorkBytes);
  MemoryOutput out;
  int32_t fraction = 0;
  int64_t written = 0;
  ASSERT_TRUE(
      ConvertTake(bytes.data(), static_cast<int32_t>(bytes.size()), 44100, &fraction, work.data(), out, &written));
  const std::vector<int16_t> got = out.Samples();
  ASSERT_EQ(got.size(), take.size() - 2);
  EXPECT_EQ(written, static_cast<int64_t>(got.size() * 2));
  for (size_t i = 0; i < got.size(); ++i) {
    const int16_t s = take[i];
    EXPECT_EQ(got[i], s > 0 ? s - 1 : s) << i;
    EXPECT_EQ(got[i], static_cast<int16_t>((static_cast<int32_t>(s) * 65535) >> 16)) << i;
  }
}

TEST(TakeCopy, ShortTakesGiveNothing) {
  const std::vector<uint8_t> bytes(15, 0x11);
  std::vector<uint8_t> work(kTakeWorkBytes);
  for (int32_t n : {0, 1, 4, 15}) {
    MemoryOutput out;
    int32_t fraction = 0;
    int64_t written = 0;
    EXPECT_TRUE(ConvertTake(bytes.data(), n, 44100, &fraction, work.data(), out, &written));
    EXPECT_TRUE(out.out.empty()) << n;
  }
}

// A faster playback makes the take longer by 65 536 / step; the samples are
// interpolated between neighbours.
TEST(TakeCopy, RateConversionFollowsTheFrequency) {
  std::vector<int16_t> ramp(20000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i);
  const std::vector<uint8_t> bytes = Bytes(ramp);
  std::vector<uint8_t> work(kTakeWorkBytes);
  struct Case {
    int32_t frequency;
  } cases[] = {{50400}, {37800}, {47000}};
  for (const Case& c : cases) {
    MemoryOutput out;
    int32_t fraction = 0;
    int64_t written = 0;
    ASSERT_TRUE(ConvertTake(bytes.data(), static_cast<int32_t>(bytes.size()), c.frequency, &fraction, work.data(), out,
                            &written));
    const std::vector<int16_t> got = out.Samples();
    const double expect = (ramp.size() - 2) * 65536.0 / ConversionStep(c.frequency);
    EXPECT_NEAR(static_cast<double>(got.size()), expect, 2.0) << c.frequency;
    // On a ramp the interpolation gives the source position, less a little.
    for (size_t k = 0; k < got.size(); k += 997) {
      const double position = k * ConversionStep(c.frequency) / 65536.0;
      // The weights sum to 65 535, not 65 536: a little below the position.
      EXPECT_NEAR(got[k], position, 1.0 + position / 65536 + 0.01) << c.frequency << " at " << k;
    }
    // Pieces of a little more than 32 KiB, the rest at the end.
    for (size_t p = 0; p + 1 < out.pieces.size(); ++p) EXPECT_EQ(out.pieces[p], 32770);
  }
}

TEST(TakeCopy, TheSharedFractionCarriesOn) {
  const std::vector<int16_t> take(64, 1000);
  const std::vector<uint8_t> bytes = Bytes(take);
  std::vector<uint8_t> work(kTakeWorkBytes);
  MemoryOutput out;
  int32_t fraction = 32768;
  int64_t written = 0;
  ASSERT_TRUE(
      ConvertTake(bytes.data(), static_cast<int32_t>(bytes.size()), 44100, &fraction, work.data(), out, &written));
  // Between two equal samples the half-way point is the sample, less one.
  EXPECT_EQ(out.Samples().front(), (1000 * 32768 + 1000 * 32767) >> 16);
  EXPECT_EQ(fraction & 0xFFFF, 32768);
}

// A short write ends the copy; what was written is counted.
TEST(TakeCopy, ShortWriteEndsTheCopy) {
  const std::vector<uint8_t> bytes(200000, 0x01);
  std::vector<uint8_t> work(kTakeWorkBytes);
  MemoryOutput out(40000);
  int32_t fraction = 0;
  int64_t written = 0;
  EXPECT_FALSE(
      ConvertTake(bytes.data(), static_cast<int32_t>(bytes.size()), 44100, &fraction, work.data(), out, &written));
  EXPECT_EQ(written, 40000);
  EXPECT_EQ(out.pieces.size(), 2u);  // nothing after the short one
  MemoryOutput silence(50000);
  int64_t silent = 0;
  EXPECT_FALSE(WriteSilence(100000, silence, &silent));
  EXPECT_EQ(silent, 50000);
  EXPECT_EQ(silence.pieces, (std::vector<int32_t>{32768, 32768}));
  MemoryOutput full;
  int64_t all = 0;
  EXPECT_TRUE(WriteSilence(70000, full, &all));
  EXPECT_EQ(full.pieces, (std::vector<int32_t>{32768, 32768, 4464}));
  EXPECT_EQ(full.out, std::vector<uint8_t>(70000, 0));
}

}  // namespace
