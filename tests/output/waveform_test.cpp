// AWelle: each column's minimum and maximum against the same computed here
// from the file's bytes, and the documented cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qpz32d5.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

// A file of a 90-byte header (filled with extreme values, which must not
// count) and the given samples, plus trailing raw bytes.
std::string WaveFile(const std::string& dir, const std::string& name, const std::vector<int16_t>& samples,
                     std::vector<uint8_t> tail = {}) {
  std::vector<uint8_t> bytes(90, 0);
  // The header words alternate between -32768 (bytes 00 80) and 32767 (bytes FF 7F). Both lie
  // outside the start values 32760 and -32760, so a reader that counted even two neighbouring
  // header words would show them in its first column.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    bytes[i] = i % 4 ? 0xFF : 0x00;
    bytes[i + 1] = i % 4 ? 0x7F : 0x80;
  }
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const std::string path = dir + name;
  WriteBytes(path, bytes);
  return path;
}

std::vector<int16_t> Overview(const std::string& path, int32_t columns, int32_t* result = nullptr) {
  // The fill value 1234 marks slots the call did not write. At least two slots exist even when
  // columns is zero or negative, so the vector is never empty and the size never comes from a
  // negative number.
  std::vector<int16_t> out(static_cast<size_t>(2 * std::max(columns, 1)), 1234);
  const int32_t r = AWelle(path.c_str(), columns, out.data());
  if (result != nullptr) *result = r;
  return out;
}

// The columns computed here: (size - 90) / columns rounded down to even.
std::vector<int16_t> Expected(const std::vector<int16_t>& samples, size_t extraBytes, int32_t columns) {
  const size_t data = samples.size() * 2 + extraBytes;
  // Division binds tighter than the mask, so the quotient is made even before it is halved into
  // samples. For 1000 samples in 7 columns, 2000 / 7 = 285, then 284, so 142 samples a column; 7 *
  // 142 = 994, and the last six samples belong to no column.
  const size_t chunkSamples = (data / static_cast<size_t>(columns) & ~size_t{1}) / 2;
  std::vector<int16_t> want;
  for (int32_t i = 0; i < columns; ++i) {
    // A column with no samples keeps these start values, which gives the inverted pair 32760,
    // -32760.
    int16_t lo = 32760, hi = -32760;
    // With extraBytes at 0, as the caller passes it, k stays below samples.size().
    for (size_t k = i * chunkSamples; k < (i + 1) * chunkSamples; ++k) {
      lo = std::min(lo, samples[k]);
      hi = std::max(hi, samples[k]);
    }
    want.push_back(lo);
    want.push_back(hi);
  }
  return want;
}

uint32_t Next(uint32_t& s) {
  // A linear congruential step that wraps modulo 2^32. The low bits of such a generator repeat
  // quickly, so the low eight are dropped from the result. The fixed seed of the caller makes each
  // run use the same samples.
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

TEST(WaveOverview, ColumnsMatchTheirMinimumAndMaximum) {
  const std::string dir = TempDir("waveform");
  struct Case {
    size_t samples;
    int32_t columns;
    int32_t amplitude;
  };
  // The sizes cover even splits, splits with a remainder, one sample per column (44100 in 44100)
  // and the smallest remainder: 3 samples in 2 columns give 6 / 2 = 3 bytes, rounded to 2, so the
  // third sample is ignored.
  const Case cases[] = {{1000, 1, 30000}, {1000, 7, 30000}, {44100, 100, 32767}, {44100, 44100, 20000},
                        {50000, 3, 100},  {70000, 1, 32767}, {3, 2, 5000},        {20001, 640, 32767}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    std::vector<int16_t> samples(c.samples);
    // The remainder lies in 0 to 2 * amplitude and is made signed before the subtraction, so the
    // sample falls in -amplitude to amplitude.
    for (auto& s : samples) s = static_cast<int16_t>(static_cast<int32_t>(Next(seed) % (2 * c.amplitude + 1)) - c.amplitude);
    const std::string path = WaveFile(dir, "w.raw", samples);
    int32_t r = -1;
    const std::vector<int16_t> got = Overview(path, c.columns, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, Expected(samples, 0, c.columns)) << c.samples << " samples in " << c.columns << " columns";
  }
}

TEST(WaveOverview, ThousandDataBytesInThreeColumnsIgnoreTheLastFour) {
  const std::string dir = TempDir("waveform");
  // 498 samples and the 4 tail bytes make 1000 data bytes: 1000 / 3 = 333, rounded to 332, so 166
  // samples a column and 996 bytes used.
  std::vector<int16_t> samples(498, 0);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 50 - 12000);
  // The last two samples (4 bytes) are extremes that lie past the columns.
  const std::string path = WaveFile(dir, "w.raw", samples, {0x00, 0x80, 0xFF, 0x7F});
  const std::vector<int16_t> got = Overview(path, 3);
  // The samples rise steadily, so the first sample of each column is its minimum and the last its
  // maximum: indexes 0 and 165, 166 and 331, 332 and 497.
  const std::vector<int16_t> want = {-12000, static_cast<int16_t>(165 * 50 - 12000), static_cast<int16_t>(166 * 50 - 12000),
                                     static_cast<int16_t>(331 * 50 - 12000), static_cast<int16_t>(332 * 50 - 12000),
                                     static_cast<int16_t>(497 * 50 - 12000)};
  EXPECT_EQ(got, want);
}

TEST(WaveOverview, DocumentedCases) {
  const std::string dir = TempDir("waveform");
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    int32_t columns;
    std::vector<int16_t> want;
  };
  std::vector<int16_t> square(400);
  // The level changes every ten samples, so each of the two columns of 200 samples holds both
  // extremes.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 10) % 2 ? -32768 : 32767;
  const Case cases[] = {
      {"data smaller than two bytes a column: chunk 0", std::vector<int16_t>(4, 999), 5,
       {32760, -32760, 32760, -32760, 32760, -32760, 32760, -32760, 32760, -32760}},
      {"a column of silence", std::vector<int16_t>(100, 0), 1, {0, 0}},
      {"a full-scale square wave", square, 2, {-32768, 32767, -32768, 32767}},
      {"values within the start values", {-5, 3, 32760, -32760}, 1, {-32760, 32760}},
  };
  for (const Case& c : cases) EXPECT_EQ(Overview(WaveFile(dir, "w.raw", c.samples), c.columns), c.want) << c.what;
}

TEST(WaveOverview, FileShorterThanTheHeaderGivesEmptyColumns) {
  const std::string dir = TempDir("waveform");
  // The file ends inside the 90-byte header. Its bytes would read as 32639 if they were taken for
  // samples, so the untouched start values show that none were.
  WriteBytes(dir + "short.raw", std::vector<uint8_t>(60, 0x7F));
  EXPECT_EQ(Overview(dir + "short.raw", 2), (std::vector<int16_t>{32760, -32760, 32760, -32760}));
  WriteBytes(dir + "empty.raw", {});
  EXPECT_EQ(Overview(dir + "empty.raw", 1), (std::vector<int16_t>{32760, -32760}));
}

TEST(WaveOverview, MissingFileAndNoColumnsLeaveTheResultAlone) {
  const std::string dir = TempDir("waveform");
  int32_t r = -1;
  EXPECT_EQ(Overview(dir + "none.raw", 2, &r), (std::vector<int16_t>{1234, 1234, 1234, 1234}));
  EXPECT_EQ(r, 1);
  const std::string path = WaveFile(dir, "w.raw", std::vector<int16_t>(100, 7));
  // Zero and negative column counts return 0, the same result as success, and write nothing to the
  // output.
  for (int32_t columns : {0, -3}) {
    std::vector<int16_t> out(4, 1234);
    EXPECT_EQ(AWelle(path.c_str(), columns, out.data()), 0);
    EXPECT_EQ(out, (std::vector<int16_t>{1234, 1234, 1234, 1234}));
  }
  // A null path reports 1 like a missing file, while a null output with a readable file reports 0.
  EXPECT_EQ(AWelle(nullptr, 2, nullptr), 1);
  EXPECT_EQ(AWelle(path.c_str(), 2, nullptr), 0);
  EXPECT_EQ(AWellePos(5), 0);
}

}  // namespace
}  // namespace qpz::test
