/*
 * Checks how WAV and compressed sample images are turned into facts about kind, data position,
 * data size and converted output size. Two tests build images in memory, parse them and compare
 * the result with a table, covering damaged size fields and truncated images as well. The WAV test
 * also parses just the head of each image together with the full file size, which must give
 * identical facts. The last test goes through real files and reuses one SampleHeader, so results
 * of an earlier read must not survive a failed one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/header_rules.h"
#include "formats/sample_header.h"
#include "support/sample_image.h"
#include "support/wav_fixture.h"

namespace qpz {
namespace {

using test::MakeCompressedImage;
using test::MakeWavImage;
using test::WavLayout;

WavLayout Wav(int32_t dataBytes) {
  WavLayout l;
  l.dataBytes = dataBytes;
  return l;
}

// What parsing must report. The defaulted members describe 16-bit stereo PCM at 44100 Hz, so a row
// spells them out only where it deviates; a kKindNone row has to zero channels, rate and bits
// explicitly.
struct Expect {
  int32_t kind, dataOffset, dataBytes, outputBytes;
  int32_t channels = 2, rate = 44100, bits = 16, unsupported = 0;
};

struct WavCase {
  const char* what;
  WavLayout layout;
  size_t cutTo;  // 0: keep the whole image
  // dataBytes -1 means "every byte after the data offset".
  Expect expect;
};

// Edits its own copy of the layout and returns it, so a row can adjust fields inline. The plain
// function pointer accepts only lambdas without captures.
WavLayout With(WavLayout l, void (*edit)(WavLayout&)) {
  edit(l);
  return l;
}

TEST(SampleHeader, WavReadingRules) {
  // outputBytes is the size after conversion to 16-bit stereo at 44100 Hz: 8-bit mono at 11025 Hz
  // grows by 2 * 2 * 4 = 16. A data size field must be below the file size to count: with 88244
  // bytes in the file, 88243 is accepted and then cut to the 88200 present, while 88244 is refused
  // and, with RIFF size 0, leaves no data.
  const WavCase cases[] = {
      {"canonical 16-bit stereo", Wav(88200), 0, {kKindWav, 44, 88200, 88200}},
      {"8-bit mono 11025 Hz", With(Wav(88200), [](WavLayout& l) { l.bits = 8; l.channels = 1; l.rate = 11025; }), 0,
       {kKindWav, 44, 88200, 16 * 88200, 1, 11025, 8}},
      {"22050 Hz stereo", With(Wav(88200), [](WavLayout& l) { l.rate = 22050; }), 0,
       {kKindWav, 44, 88200, 2 * 88200, 2, 22050}},
      {"48000 Hz is taken as 44100", With(Wav(88200), [](WavLayout& l) { l.rate = 48000; }), 0,
       {kKindWav, 44, 88200, 88200}},
      {"LIST chunk of 50 bytes before data", With(Wav(88200), [](WavLayout& l) { l.gapBytes = 50; }), 0,
       {kKindWav, 94, 88200, 88200}},
      {"data 78 bytes after the format chunk is found",
       With(Wav(88200), [](WavLayout& l) { l.gapBytes = 78; l.gapIsChunk = false; }), 0, {kKindWav, 122, 88200, 88200}},
      {"data 80 bytes after the format chunk is not found: RIFF size, cut at the file end",
       With(Wav(88200), [](WavLayout& l) { l.gapBytes = 80; l.gapIsChunk = false; }), 0, {kKindWav, 44, -1, -1}},
      {"data at an odd distance is not found",
       With(Wav(88200), [](WavLayout& l) { l.gapBytes = 51; l.gapIsChunk = false; }), 0, {kKindWav, 44, -1, -1}},
      {"RIFF size 0 and a wild data size", With(Wav(88200), [](WavLayout& l) { l.riffField = 0; l.dataField = 5; }),
       0, {kKindWav, 44, 0, 0}},
      {"data size equal to the file size is rejected",
       With(Wav(88200), [](WavLayout& l) { l.riffField = 0; l.dataField = 88244; }), 0, {kKindWav, 44, 0, 0}},
      {"data size one below the file size is taken, cut at the file end",
       With(Wav(88200), [](WavLayout& l) { l.riffField = 0; l.dataField = 88243; }), 0, {kKindWav, 44, 88200, 88200}},
      {"format size 18 is honoured", With(Wav(88200), [](WavLayout& l) { l.fmtSize = 18; }), 0,
       {kKindWav, 46, 88200, 88200}},
      {"format size 12 is taken as 16", With(Wav(1000), [](WavLayout& l) { l.fmtSize = 12; }), 0,
       {kKindWav, 44, -1, -1}},
      {"format size 100 is taken as 16", With(Wav(1000), [](WavLayout& l) { l.fmtSize = 100; }), 0,
       {kKindWav, 44, -1, -1}},
      {"not PCM", With(Wav(88200), [](WavLayout& l) { l.formatTag = 3; }), 0,
       {kKindWav, 44, 88200, 0, 2, 44100, 16, 1}},
      {"61 bytes: a WAV without plausible sizes", Wav(17), 0, {kKindWav, 44, 0, 0}},
      {"60 bytes are not recognised", Wav(16), 0, {kKindNone, 0, 0, 0, 0, 0, 0}},
      {"huge RIFF size and a negative data size",
       With(Wav(5000), [](WavLayout& l) { l.riffField = 0x7FFFFFFF; l.dataField = 0xFFFFFFFF; }), 0,
       {kKindWav, 44, 0, 0}},
      {"negative RIFF size and a huge data size",
       With(Wav(5000), [](WavLayout& l) { l.riffField = 0x80000000; l.dataField = 0x7FFFFFF0; }), 0,
       {kKindWav, 44, 0, 0}},
      {"RIFF size a tenth beyond the file is cut at the file end",
       With(Wav(5000), [](WavLayout& l) { l.riffField = 5044 + 504; l.dataTag = false; }), 0,
       {kKindWav, 44, 5000, 5000}},
      {"truncated header with a large format size",
       With(Wav(1000), [](WavLayout& l) { l.fmtSize = 64; }), 70, {kKindWav, 70, 0, 0}},
      {"a plausible data size beyond the file end is cut there",
       With(Wav(88200), [](WavLayout& l) { l.riffField = 0; l.dataField = 88234; }), 0, {kKindWav, 44, 88200, 88200}},
      {"a data size beyond a truncated file is rejected", Wav(88200), 20000, {kKindWav, 44, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = MakeWavImage(c.layout);
    // Cutting happens after the header is written, so its size fields still describe the longer
    // image: at 20000 bytes the data field still says 88200.
    if (c.cutTo) image.resize(c.cutTo);
    const SampleFacts f = ParseSampleHeader(image.data(), image.size());
    // Resolves the -1 entries. With an 80-byte gap the image has 88324 bytes and the data is taken
    // from 44, giving 88280. Using the same number for outputBytes holds only for rows whose
    // format needs no scaling.
    const int32_t rest = static_cast<int32_t>(image.size()) - c.expect.dataOffset;
    const int32_t dataBytes = c.expect.dataBytes < 0 ? rest : c.expect.dataBytes;
    const int32_t outputBytes = c.expect.outputBytes < 0 ? rest : c.expect.outputBytes;
    EXPECT_EQ(f.kind, c.expect.kind);
    EXPECT_EQ(f.fileBytes, static_cast<int32_t>(image.size()));
    EXPECT_EQ(f.dataOffset, c.expect.dataOffset);
    EXPECT_EQ(f.dataBytes, dataBytes);
    EXPECT_EQ(f.outputBytes, outputBytes);
    EXPECT_EQ(f.channels, c.expect.channels);
    EXPECT_EQ(f.sampleRate, c.expect.rate);
    EXPECT_EQ(f.bitsPerSample, c.expect.bits);
    EXPECT_EQ(f.unsupported, c.expect.unsupported);
    EXPECT_EQ(f.firstValue, 0);
    // The reported range must stay inside the image. A format size of 64 would put the data at 20
    // + 64 + 8 = 92, but in the 70-byte image the offset stops at 70.
    EXPECT_LE(static_cast<size_t>(f.dataOffset) + static_cast<size_t>(f.dataBytes), image.size());
    // The first 512 bytes and the file's size are enough for the same facts.
    const size_t head = std::min(image.size(), kSampleHeadBytes);
    const SampleFacts h = ParseSampleHead(image.data(), head, static_cast<int64_t>(image.size()));
    // Compares the whole struct bytewise, so a new member of SampleFacts is included without a
    // change here; padding bytes would be compared too.
    EXPECT_EQ(std::memcmp(&h, &f, sizeof f), 0);
    if (image.size() > kSampleHeadBytes) {
      // One byte short of the required head gives no kind at all when the file is longer. Shorter
      // files are skipped because their head is the entire file.
      EXPECT_EQ(ParseSampleHead(image.data(), head - 1, static_cast<int64_t>(image.size())).kind, kKindNone);
    }
  }
}

TEST(SampleHeader, CompressedReadingRules) {
  // Sixty code bytes keep the images above the 60-byte recognition limit; the last row uses 43 to
  // land on 17 + 43 = 60 exactly. Codes start at 12 plus the text length including its terminator,
  // so "kick" gives 17.
  const std::vector<uint8_t> codes(60, 0x00);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int32_t kind, dataOffset, outputBytes, firstValue;
  } cases[] = {
      {"named sample", MakeCompressedImage("kick", 1000, -7, codes), kKindCompressed, 17, 2000, -7},
      {"empty text", MakeCompressedImage("", 3, 8191, codes), kKindCompressed, 13, 6, 8191},
      {"text of 126 characters", MakeCompressedImage(std::string(126, 'a'), 9, 1, codes), kKindCompressed, 139, 18, 1},
      {"length byte above 127", MakeCompressedImage("kick", 1000, 1, codes, 200), kKindNone, 0, 0, 0},
      {"text longer than the file", MakeCompressedImage("kick", 1000, 1, codes, 120), kKindNone, 0, 0, 0},
      {"negative sample count", MakeCompressedImage("kick", -5, 1, codes), kKindCompressed, 17, 0, 1},
      {"huge sample count", MakeCompressedImage("kick", 0x7FFFFFFF, 1, codes), kKindCompressed, 17, INT32_MAX, 1},
      {"60 bytes are not recognised", MakeCompressedImage("kick", 1, 1, std::vector<uint8_t>(43, 0)), kKindNone, 0, 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SampleFacts f = ParseSampleHeader(c.image.data(), c.image.size());
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.dataOffset, c.dataOffset);
    // Data runs to the end of the image whatever the sample count claims: 77 - 17 = 60 even for
    // the huge count. The condition relies on kKindNone being zero.
    EXPECT_EQ(f.dataBytes, c.kind ? static_cast<int32_t>(c.image.size()) - c.dataOffset : 0);
    EXPECT_EQ(f.outputBytes, c.outputBytes);
    EXPECT_EQ(f.firstValue, c.firstValue);
    EXPECT_EQ(f.channels, 0);
    EXPECT_EQ(f.sampleRate, 0);
  }
}

TEST(SampleHeader, ReadFromFiles) {
  const std::string dir = test::TempDir("sample-header");
  const std::vector<uint8_t> wav = MakeWavImage(Wav(88200));
  test::WriteBytes(dir + "a.wav", wav);
  test::WriteBytes(dir + "empty.wav", {});

  SampleHeader h;
  ReadSampleHeader(h, (dir + "a.wav").c_str());
  ASSERT_TRUE(h.map);
  EXPECT_EQ(h.kind, kKindWav);
  EXPECT_EQ(h.fileBytes, 88244);
  // The data pointer refers into the mapped view itself, not to a copy, at the offset the header
  // gave.
  ASSERT_EQ(h.data, h.map->view + 44);
  EXPECT_EQ(std::memcmp(h.data, wav.data() + 44, 88200), 0);

  // h still holds the facts of a.wav on the first pass, so the zeros prove that a failed read
  // clears them. An empty file ends up the same as a missing one.
  for (const std::string& name : {dir + "missing.wav", dir + "empty.wav"}) {
    ReadSampleHeader(h, name.c_str());
    EXPECT_EQ(h.kind, kKindNone) << name;
    EXPECT_EQ(h.fileBytes, 0) << name;
    EXPECT_EQ(h.dataBytes, 0) << name;
    EXPECT_EQ(h.data, nullptr) << name;
  }
  ReadSampleHeader(h, nullptr);
  EXPECT_EQ(h.kind, kKindNone);
  h.Reset();
  EXPECT_FALSE(h.map);
  EXPECT_EQ(h.fileBytes, 0);
}

}  // namespace
}  // namespace qpz
