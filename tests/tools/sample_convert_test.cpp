// What qpz hands the engine as it stands and what it converts first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sample_convert.h"
#include "sample_probe.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::tool {
namespace {

using qpz::test::MakeWav;
using qpz::test::WriteBytes;

// Appends the lowest `n` bytes of `v`, lowest first, as WAV fields are stored: 44100 (0xAC44) in 4
// bytes becomes 44 AC 00 00. `n` must not exceed 4, the width of `v`.
void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A WAV with any format fields and `dataBytes` of zero data.
std::vector<uint8_t> RawWav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make 36, plus the data.
  Put(b, 36 + dataBytes, 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  Put(b, 16, 4);
  Put(b, tag, 2);
  Put(b, channels, 2);
  Put(b, rate, 4);
  // Bytes per second, then bytes per frame: 24-bit stereo at 44100 Hz gives 264600 and 6.
  Put(b, rate * channels * bits / 8, 4);
  Put(b, channels * bits / 8, 2);
  Put(b, bits, 2);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  Put(b, dataBytes, 4);
  // The new bytes are zero, so the file is 44 + dataBytes long.
  b.resize(b.size() + dataBytes);
  return b;
}

TEST(SampleProbe, TellsWhatTheEngineReadsFromWhatNeedsConversion) {
  const std::string dir = qpz::test::TempDir("probe");
  struct Case {
    std::vector<uint8_t> bytes;
    SampleProbe::Kind kind;
    std::string reason;
    // Bytes of the sound as 44.1 kHz 16-bit stereo, not the size of the file's data: 1000 mono
    // samples at 11025 Hz become 4000 frames of 4 bytes, 16000. It is 0 for each kind but
    // kEngineWav.
    int64_t length;
  };
  std::vector<uint8_t> listed = MakeWav(44100, 1, 16, std::vector<int16_t>(1000, 5));
  // Offset 36 is the end of the 12-byte RIFF header and the 24-byte fmt chunk, so this extra chunk
  // pushes "data" away from its usual place.
  listed.insert(listed.begin() + 36, {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'});
  std::vector<uint8_t> trailing = MakeWav(44100, 1, 16, std::vector<int16_t>(1000, 5));
  trailing.insert(trailing.end(), {'I', 'D', '3', ' ', 4, 0, 0, 0, 1, 2, 3, 4});
  std::vector<uint8_t> compressed = {'t', 'Q', 'p', 'Z', 1, 0, 84, 10, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {MakeWav(44100, 1, 16, std::vector<int16_t>(1000, 7)), SampleProbe::kEngineWav, "", 4000},
      {MakeWav(22050, 2, 16, std::vector<int16_t>(1000, 7)), SampleProbe::kEngineWav, "", 4000},
      {MakeWav(11025, 1, 8, std::vector<int16_t>(1000, 7)), SampleProbe::kEngineWav, "", 16000},
      {compressed, SampleProbe::kCompressed, "", 0},
      {MakeWav(48000, 1, 16, std::vector<int16_t>(1000, 7)), SampleProbe::kNeedsConversion, "48000 Hz", 0},
      {RawWav(1, 2, 44100, 24, 600), SampleProbe::kNeedsConversion, "24-bit", 0},
      {RawWav(3, 1, 44100, 32, 400), SampleProbe::kNeedsConversion, "32-bit float", 0},
      {RawWav(0xFFFE, 2, 44100, 16, 400), SampleProbe::kNeedsConversion, "WAVE_FORMAT_EXTENSIBLE", 0},
      {RawWav(1, 6, 44100, 16, 1200), SampleProbe::kNeedsConversion, "6 channels", 0},
      {listed, SampleProbe::kNeedsConversion, "a WAV layout the engine does not read", 0},
      {trailing, SampleProbe::kNeedsConversion, "a WAV file with chunks after its data", 0},
      {{'f', 'L', 'a', 'C', 0, 0, 0, 34}, SampleProbe::kNeedsConversion, "FLAC", 0},
      {{'O', 'g', 'g', 'S', 0, 2}, SampleProbe::kNeedsConversion, "Ogg", 0},
      {{'h', 'e', 'l', 'l', 'o'}, SampleProbe::kNeedsConversion, "not a WAV file", 0},
      {RawWav(1, 1, 44100, 16, 0), SampleProbe::kEmpty, "", 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each file is named .wav, the FLAC and Ogg ones too, so the kind has to come from the
    // content.
    const std::string path = dir + "f" + std::to_string(i++) + ".wav";
    WriteBytes(path, c.bytes);
    const SampleProbe p = ProbeSample(path);
    EXPECT_EQ(p.kind, c.kind) << path;
    EXPECT_EQ(p.reason, c.reason) << path;
    EXPECT_EQ(p.lengthBytes, c.length) << path;
  }
  // A missing file is an ordinary result here, not an exception; EngineReadable is the one that
  // throws for it.
  const SampleProbe missing = ProbeSample(dir + "none.wav");
  EXPECT_EQ(missing.kind, SampleProbe::kMissing);
  EXPECT_EQ(missing.reason, "no such file");
}

// Chunk sizes that would wrap a 32-bit step (to 0, or back before the
// chunk) or reach far past the file: the walk ends at the file's end.
TEST(SampleProbe, ChunkSizesNear4GiBEndTheWalk) {
  const std::string dir = test::TempDir("probe-wrap");
  // A step is the 8-byte chunk header plus the size, rounded up to even. In 32 bits, 0xFFFFFFF8 +
  // 8 is 0 and the walk would stand still; 0xFFFFFFF7 rounds up to the same; 0xFFFFFFF0 + 8 goes
  // back 8 bytes, and 0x7FFFFFFF leads about 2 GiB ahead.
  for (uint32_t size : {0xFFFFFFF8u, 0xFFFFFFF7u, 0xFFFFFFFFu, 0xFFFFFFF0u, 0x7FFFFFFFu}) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    // 92 - 8, so the RIFF size itself is right and only the chunk's size is wrong.
    Put(b, 84, 4);
    for (char ch : std::string("WAVEjunk")) b.push_back(static_cast<uint8_t>(ch));
    Put(b, size, 4);
    b.resize(92, 0);  // 92 bytes, as a hostile file comes
    const std::string path = dir + "wrap.wav";
    WriteBytes(path, b);
    // No fmt chunk is ever reached, so there is no rate to give.
    EXPECT_EQ(WavHeaderRate(b), 0) << size;
    EXPECT_EQ(ProbeSample(path).kind, SampleProbe::kNeedsConversion) << size;
    // The tool's commands that probe it end too.
    const test::ToolRun r = test::RunQpz("info wrap.wav", dir, "timeout 20 ");
    // timeout exits with 124 when it has to stop the command. Any other status will do, as the
    // point is that the command ends by itself.
    EXPECT_NE(r.status, 124) << size;
  }
}

TEST(SampleConvert, FilesTheEngineReadsAreUsedAsTheyAre) {
  const std::string dir = qpz::test::TempDir("asis");
  qpz::test::WriteWav(dir + "a.wav", 22050, 1, 16, std::vector<int16_t>(500, 3));
  EXPECT_EQ(EngineReadable(dir + "a.wav"), dir + "a.wav");
  try {
    EngineReadable(dir + "missing.wav");
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), dir + "missing.wav: cannot open it: no such file");
  }
}

#if defined(QPZ_HAVE_SNDFILE) && defined(QPZ_HAVE_SOXR)
TEST(SampleConvert, A48kHzFileIsResampledOnceIntoTheCache) {
  const std::string dir = qpz::test::TempDir("convert");
  // A cache folder of the test's own, so that no copy from an earlier run is found and the
  // conversion really takes place.
  qpz::test::SetEnv("QPZ_CACHE", (dir + "cache"));
  std::vector<int16_t> tone(48000);
  // A square wave that changes sign every 24 samples: 48 samples a period, 1000 Hz at this rate.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * ((i / 24) % 2 ? 1 : -1));
  qpz::test::WriteWav(dir + "tone48.wav", 48000, 1, 16, tone);
  const std::string copy = EngineReadable(dir + "tone48.wav");
  EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(dir + "cache"));
  const SampleProbe p = ProbeSample(copy);
  ASSERT_EQ(p.kind, SampleProbe::kEngineWav);
  EXPECT_EQ(p.lengthBytes, 44100 * 4);  // one second of mono at 44.1 kHz
  // The same path would also come back from a second conversion; only the unchanged write time
  // shows that the copy was not made again.
  const auto written = std::filesystem::last_write_time(copy);
  EXPECT_EQ(EngineReadable(dir + "tone48.wav"), copy);  // the copy is reused
  EXPECT_EQ(std::filesystem::last_write_time(copy), written);
  qpz::test::UnsetEnv("QPZ_CACHE");
}

TEST(SampleConvert, UnreadableDataGivesTheLibrarysReason) {
  const std::string dir = qpz::test::TempDir("junk");
  qpz::test::SetEnv("QPZ_CACHE", (dir + "cache"));
  // The first four bytes are enough for the probe to call it FLAC; what follows is no valid
  // stream, so the failure comes from the library that decodes it.
  WriteBytes(dir + "junk.flac", {'f', 'L', 'a', 'C', 9, 9, 9});
  try {
    EngineReadable(dir + "junk.flac");
    FAIL();
  } catch (const std::runtime_error& e) {
    // Only the start is compared, because the rest is the library's own wording.
    EXPECT_EQ(std::string(e.what()).rfind(dir + "junk.flac: cannot read it: ", 0), 0u) << e.what();
  }
  // is_empty throws for a folder that does not exist, so this also needs the cache folder to have
  // been created.
  EXPECT_TRUE(std::filesystem::is_empty(dir + "cache"));  // no half-written copy stays
  qpz::test::UnsetEnv("QPZ_CACHE");
}
#endif

}  // namespace
}  // namespace qpz::tool

namespace qpz::tool {
namespace {

TEST(SampleConvert, PathsTooLongForAPlayRequestGetAShorterName) {
  QPZ_NEEDS_POSIX("paths longer than Windows' 260 characters (MAX_PATH)");
  const std::string dir = qpz::test::TempDir("longpath");
  // Each turn adds 26 characters, so the folder's path ends up at least 300 long.
  std::string deep = dir;
  while (deep.size() < 300) deep += "a-rather-long-folder-name/";
  std::filesystem::create_directories(deep);
  // A format the engine reads as it stands, which leaves the length of the path as the only reason
  // for another name.
  qpz::test::WriteWav(deep + "kick.wav", 44100, 1, 16, std::vector<int16_t>(500, 3));
  qpz::test::SetEnv("QPZ_CACHE", (dir + "cache"));
  const std::string shortName = EngineReadable(deep + "kick.wav");
  EXPECT_LE(shortName.size(), kEnginePathMax);
  // True only if both names lead to the same file, so the short name must be a link; a copy of the
  // sound would fail.
  EXPECT_TRUE(std::filesystem::equivalent(shortName, deep + "kick.wav")) << shortName;
  // x.wav is never created: a name that is short enough comes back unchanged even without a file
  // behind it.
  EXPECT_EQ(ShortEnginePath(dir + "x.wav"), dir + "x.wav");  // short names stay
  qpz::test::UnsetEnv("QPZ_CACHE");
}

}  // namespace
}  // namespace qpz::tool
