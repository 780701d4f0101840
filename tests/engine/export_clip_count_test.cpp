// The export's count of full-scale samples: it equals a plain count of the
// file's data past the offset the host sets, at offsets before, inside and
// past the spans, over the mix ring's wrap, with and without the
// write-behind; after a failed write it says it does not know.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/hand_export.h"
#include "engine/mix_export.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

// The value the hand-driven mix leaves at stream byte p (even): a loud noise
// in which every tenth sample or so is at or next to full scale.
int16_t Loud(int32_t p) {
  const uint32_t h = static_cast<uint32_t>(p) * 2654435761u;
  static constexpr int16_t kEdges[] = {32767, -32768, -32767, 32766, -32766};
  if ((h >> 28) == 0) return kEdges[(h >> 8) % 5];
  return static_cast<int16_t>(h >> 16);
}

// Full scale as the report counts it, one by one, over the samples whose
// first byte lies at or past `offset` of the file's data.
int64_t PlainCount(const std::vector<uint8_t>& file, int64_t offset) {
  int64_t n = 0;
  for (size_t p = 44; p + 1 < file.size(); p += 2) {
    if (static_cast<int64_t>(p - 44) < offset) continue;
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(file[p] | file[p + 1] << 8));
    n += v >= 32767 || v <= -32767;
  }
  return n;
}

class ExportClipCount : public HandExport {
 protected:
  ExportClipCount() : HandExport(Loud, "export-clips") {}
};

TEST_F(ExportClipCount, EqualsAPlainCountOfTheFilePastTheOffset) {
  const int32_t ring = gEngine.sizes.MixRingBytes;
  const struct {
    int32_t length;
    int32_t offset;
  } cases[] = {
      {200000, 0},            // the whole file
      {200000, 1},            // odd: the first sample is left out
      {200000, 2},            // even
      {200000, 18901},        // inside the second span, odd
      {200000, 18904 + 100},  // inside the third span, even
      {2 * ring + 12344, ring - 2},  // the ring wraps twice, from just before its end
      {2 * ring + 12344, ring + 7},  // from just past the wrap
      {20000, 20000},         // at the end: nothing counts
      {20000, 50000},         // past the end
      {18901, 0},             // a length of no whole frame
  };
  for (const bool behind : {false, true}) {
    for (const auto& c : cases) {
      UseExportWriteBehind(behind);
      const std::string out = dir_ + "clips.wav";
      AExport(out.c_str(), c.length);
      CountExportClipsFrom(c.offset);
      MixTo(0, (c.length & ~3) + 18900);  // a step past the length, as the worker mixes
      EXPECT_EQ(ExportedBytes(), c.length & ~3);
      AExport("", 0);
      const std::vector<uint8_t> file = ReadBytes(out);
      ASSERT_EQ(file.size(), 44u + static_cast<size_t>(c.length & ~3));
      const int64_t plain = PlainCount(file, c.offset);
      EXPECT_EQ(ExportClippedSamples(), plain) << c.length << " from " << c.offset << " behind " << behind;
      if (c.offset < c.length) {
        EXPECT_GT(plain, 0) << c.length << " from " << c.offset;  // the noise clips
      }
    }
  }
}

// A new export counts from 0 again, over its own audio only.
TEST_F(ExportClipCount, ABeginStartsTheCountAgainFromTheFirstByte) {
  const std::string out = dir_ + "again.wav";
  AExport(out.c_str(), 100000);
  CountExportClipsFrom(5000);
  MixTo(0, 50000);
  AExport(out.c_str(), 40000);
  MixTo(0, 40000 + 18900);
  AExport("", 0);
  EXPECT_EQ(ExportClippedSamples(), PlainCount(ReadBytes(out), 0));
}

TEST(CountFullScale, EqualsAOneByOneCountAtEveryLengthAroundItsGroups) {
  std::vector<int16_t> v(1000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = Loud(static_cast<int32_t>(2 * i));
  for (const size_t n : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{128}, size_t{999}}) {
    int64_t plain = 0;
    for (size_t i = 0; i < n; ++i) plain += v[i] >= 32767 || v[i] <= -32767;
    EXPECT_EQ(CountFullScale(v.data(), n), plain) << n;
  }
  const int16_t edges[] = {32767, -32768, -32767, 32766, -32766, 0};
  EXPECT_EQ(CountFullScale(edges, 6), 3);
}

// A full disk (a file size limit on a child process): the export ends with
// what the file took, and the count says it is unknown rather than give the
// count of audio the file does not hold.
TEST_F(ExportClipCount, AFailedWriteLeavesTheCountUnknown) {
  QPZ_NEEDS_POSIX("a limit on the size of the files a process writes (RLIMIT_FSIZE)");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool behind : {false, true}) {
    const std::string out = dir_ + "full.wav";
    EXPECT_EXIT(
        {
          if (!LimitFileSize(44 + 100000)) std::_Exit(3);
          UseExportWriteBehind(behind);
          AExport(out.c_str(), 2000000);
          MixTo(0, 1500000);
          const bool failed = (AExport("", 0) & QPZ_STATUS_EXPORT_WRITE_FAILED) != 0;
          std::_Exit(failed && ExportClippedSamples() == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "behind " << behind;
  }
}

}  // namespace
}  // namespace qpz::test
