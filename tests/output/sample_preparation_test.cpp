// RWavToTemp for target 0 as a table of sources and what the prepared file
// holds, the host region cache, the header option, and the mends: sources
// whose stated sizes or text length reach outside the file, the last samples
// of a sample, targets that address no drum slot.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "formats/code_stream.h"
#include "platform/files.h"
#include "qpz32d5.h"
#include "support/preparation_fixture.h"
#include "support/sample_image.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

std::vector<int16_t> FullScale(uint32_t seed, size_t n) {
  std::vector<int16_t> v(n);
  for (auto& x : v) x = static_cast<int16_t>(static_cast<int32_t>(Next(seed) % 65536) - 32768);
  return v;
}

std::vector<int16_t> Samples16(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::vector<int16_t> s((bytes.size() - from) / 2);
  std::memcpy(s.data(), bytes.data() + from, s.size() * 2);
  return s;
}

// A code stream of pair definitions, plays, runs and literals of small steps.
std::vector<uint8_t> Codes(uint32_t seed, int entries) {
  std::vector<uint8_t> c;
  std::vector<uint8_t> defined;
  for (int i = 0; i < entries; ++i) {
    const uint32_t r = Next(seed) % 10;
    if ((r < 3 && defined.size() < 200) || defined.empty()) {
      // Pair definitions of codes not defined before, as the encoder writes.
      const uint8_t code = static_cast<uint8_t>(1 + defined.size());
      c.push_back(0xF5);
      c.push_back(code);
      for (int k = 0; k < 2; ++k) c.push_back(static_cast<uint8_t>(120 + Next(seed) % 17));
      defined.push_back(code);
    } else if (r < 8) {
      c.push_back(defined[Next(seed) % defined.size()]);
    } else if (r < 9) {
      c.push_back(0x00);
    } else {
      c.push_back(0xFF);
      c.push_back(static_cast<uint8_t>(118 + Next(seed) % 21));
    }
  }
  return c;
}

class Preparation : public PreparationFixture {
 protected:
  Preparation() : PreparationFixture("prepare") {}

  // Prepares `bytes` (written to a file) into out.raw; returns the result.
  int32_t Prepare(const std::vector<uint8_t>& bytes, int32_t fade = 0) {
    WriteBytes(dir + "in.smp", bytes);
    return RWavToTemp((dir + "in.smp").c_str(), (dir + "out.raw").c_str(), 0, 0, 0, 0, fade);
  }
  std::vector<uint8_t> Output() { return ReadBytes(dir + "out.raw"); }
};

// The kernels halve WAV samples (they mix at half level) and take the left
// one of a stereo frame; lower rates repeat each sample.
std::vector<int16_t> AsMixed(const std::vector<int16_t>& left, int repeat) {
  std::vector<int16_t> out;
  for (int16_t s : left)
    for (int r = 0; r < repeat; ++r) out.push_back(static_cast<int16_t>(s >> 1));
  return out;
}

struct Case {
  const char* what;
  std::function<std::vector<uint8_t>()> source;
  std::function<std::vector<int16_t>()> want;  // the whole prepared file
};

TEST_F(Preparation, SourcesAndWhatThePreparedFileHolds) {
  const std::vector<int16_t> stereo = FullScale(1, 88200);  // 176 400 data bytes
  std::vector<int16_t> left;
  for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
  const std::vector<int16_t> noise8 = FullScale(8, 30001);
  std::vector<int16_t> eight;  // the 8-bit values as the fixture stores them: (v >> 8) + 128
  for (int16_t v : noise8) eight.push_back(static_cast<int16_t>((v >> 8) * 256));
  const std::vector<int16_t> mono11 = FullScale(9, 5003);
  const std::vector<uint8_t> codes = Codes(3, 4000);
  std::vector<int16_t> decoded;
  const std::vector<uint8_t> image = test::MakeCompressedImage("", 0, 0, codes);
  ASSERT_TRUE(DecodeCompressedImage(image.data(), image.size(), decoded));
  decoded.erase(decoded.begin());  // the stored first value is not played

  const Case cases[] = {
      {"16-bit stereo 44.1 kHz, 176 400 data bytes: its left channel, 88 200 bytes",
       [&] { return MakeWav(44100, 2, 16, stereo); }, [&] { return AsMixed(left, 1); }},
      {"8-bit mono 22 050 Hz: 16-bit at 44.1 kHz", [&] { return MakeWav(22050, 1, 8, noise8); },
       [&] { return AsMixed(eight, 2); }},
      {"16-bit mono 11 025 Hz", [&] { return MakeWav(11025, 1, 16, mono11); }, [&] { return AsMixed(mono11, 4); }},
      {"compressed: the code stream decoded from an accumulator of 0",
       [&] { return MakeCompressedImage("snare", static_cast<int32_t>(decoded.size()), 1234, codes); },
       [&] { return decoded; }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Prepare(c.source()), 0) << c.what;
    const std::vector<uint8_t> out = Output();
    const std::vector<int16_t> want = c.want();
    ASSERT_EQ(out.size(), want.size() * 2) << c.what;
    const std::vector<int16_t> got = Samples16(out);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << c.what << " at " << i;
  }
}

TEST_F(Preparation, ARawSourceKeepsItsWorkingSizeWithOneChunkInFront) {
  std::vector<uint8_t> raw(3000);
  uint32_t seed = 5;
  for (auto& b : raw) b = static_cast<uint8_t>(Next(seed));
  raw[0] = 'X';  // neither "RI" nor the compressed magic
  ASSERT_EQ(Prepare(raw), 0);
  const std::vector<uint8_t> out = Output();
  ASSERT_EQ(out.size(), 75696u);
  const std::vector<int16_t> got = Samples16(out);
  const std::vector<int16_t> in = Samples16(raw);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(got[i], in[i] >> 1) << i;
  for (size_t i = in.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
}

TEST_F(Preparation, FadeAndStepRounding) {
  struct Length {
    int32_t bytes, want;
  };
  for (const Length& l : {Length{10000, 18900}, Length{200000, 151200}, Length{18900, 28350}}) {
    std::vector<int16_t> mono(static_cast<size_t>(l.bytes / 2), 20000);
    ASSERT_EQ(Prepare(MakeWav(44100, 1, 16, mono), 1), 0);
    const std::vector<int16_t> got = Samples16(Output());
    ASSERT_EQ(static_cast<int32_t>(got.size() * 2), l.want) << l.bytes;
    const size_t n = mono.size();
    if (static_cast<size_t>(l.want / 2) > n) {
      // The last 128 samples fall to 0 (sample x j >> 7, j = 127 .. 0), silence follows.
      for (int j = 0; j < 128; ++j) EXPECT_EQ(got[n - 1 - j], (10000 * j) >> 7) << j;
      EXPECT_EQ(got[n - 129], 10000);
      for (size_t i = n; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
    } else {
      EXPECT_EQ(got.back(), 10000);  // cut to one bar before the faded end
    }
  }
}

TEST_F(Preparation, KonvertModeFourWritesAMonoHeader) {
  gEngine.player.KonvertMode = 4;
  const std::vector<int16_t> mono = FullScale(4, 6000);
  ASSERT_EQ(Prepare(MakeWav(44100, 1, 16, mono)), 0);
  const std::vector<uint8_t> out = Output();
  ASSERT_EQ(out.size(), 44u + 12000u);
  EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
  EXPECT_EQ(Le16(out, 22), 1);  // mono
  EXPECT_EQ(Le32(out, 40), 12000u);
  EXPECT_EQ(Le32(out, 4), 12036u);
  EXPECT_EQ(Samples16(out, 44), AsMixed(mono, 1));
  EXPECT_EQ(gEngine.CaptureMode, 0);
}

TEST_F(Preparation, AHostRegionIsCopiedOncePerHandleOffsetAndLength) {
  const std::vector<uint8_t> first = MakeWav(44100, 1, 16, FullScale(10, 4000));
  const std::vector<uint8_t> second = MakeWav(44100, 1, 16, FullScale(11, 4000));
  std::vector<uint8_t> host(1000, 0xEE);
  host.insert(host.end(), first.begin(), first.end());
  host.insert(host.end(), second.begin(), second.end());
  WriteBytes(dir + "host.bin", host);
  const plat::FileHandle fd = plat::FileOpen((dir + "host.bin").c_str(), plat::kAccessReadWrite,
                                             plat::kShareReadWrite, plat::Creation::kOpenExisting);
  ASSERT_TRUE(plat::IsFile(fd));
  const int32_t length = static_cast<int32_t>(first.size());
  auto prepare = [&](int32_t offset) {
    EXPECT_EQ(RWavToTemp("", (dir + "out.raw").c_str(), 0, fd, offset, length, 0), 0);
    return Samples16(Output());
  };
  const std::vector<int16_t> a = prepare(1000);
  EXPECT_EQ(a, AsMixed(Samples16(first, 44), 1));
  // The host changes the region's bytes: the same region is not copied again.
  {  // through a handle of its own: the engine's handle keeps its position
    std::fstream change(dir + "host.bin", std::ios::binary | std::ios::in | std::ios::out);
    change.seekp(1000);
    change.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
    ASSERT_TRUE(change.good());
  }
  EXPECT_EQ(prepare(1000), a);
  // Another region is.
  EXPECT_EQ(prepare(1000 + length), AsMixed(Samples16(second, 44), 1));
  // After AEnd (which deletes the copy) and AInit the region is copied anew.
  AEnd();
  ASSERT_EQ(AInit(0) & 1, 0);
  EXPECT_EQ(prepare(1000), AsMixed(Samples16(second, 44), 1));
  // A region the host file does not hold whole fails.
  EXPECT_EQ(RWavToTemp("", (dir + "out.raw").c_str(), 0, fd, static_cast<int32_t>(host.size()) - 10, 100, 0), 1);
  plat::FileClose(fd);
}

TEST_F(Preparation, TheSampleEndsAtItsLastByte) {
  // A canonical WAV: no trailing samples are lost to the header's length.
  std::vector<int16_t> mono(3000, 0);
  for (size_t i = mono.size() - 30; i < mono.size(); ++i) mono[i] = 8000;
  ASSERT_EQ(Prepare(MakeWav(44100, 1, 16, mono)), 0);
  const std::vector<int16_t> got = Samples16(Output());
  ASSERT_EQ(got.size(), mono.size());
  EXPECT_EQ(got.back(), 4000);
  EXPECT_EQ(got[got.size() - 22], 4000);
}

TEST_F(Preparation, SourcesThatReachOutsideTheirFile) {
  // Sizes that claim more than the file holds: only the file is read (the
  // sanitizer build catches a read past the mapping).
  WavLayout truncated;
  truncated.channels = 1;
  truncated.dataBytes = 5000;
  truncated.dataField = 5600;
  truncated.riffField = 5600 + 36;
  std::vector<uint8_t> image = MakeWavImage(truncated);
  ASSERT_EQ(Prepare(image), 0);
  std::vector<int16_t> got = Samples16(Output());
  const std::vector<int16_t> data = Samples16(image, 44);
  ASSERT_GE(got.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(got[i], data[i] >> 1) << i;
  for (size_t i = data.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;

  // A compressed text length above 127 reads as negative: refused.
  EXPECT_EQ(Prepare(MakeCompressedImage("x", 10, 0, Codes(1, 50), 200)), 1);

  // A WAV shorter than the 220 bytes looked at: the missing bytes read as 0.
  WavLayout tiny;
  tiny.channels = 1;
  tiny.dataBytes = 60;
  image = MakeWavImage(tiny);
  ASSERT_EQ(Prepare(image), 0);
  got = Samples16(Output());
  ASSERT_EQ(got.size(), 75696u / 2);  // too short for a duration: one chunk, the working size
  // Its data chunk is too small to be believed, so the RIFF size (the file
  // less 8 bytes) ends the source.
  const std::vector<int16_t> tinyData = Samples16(image, 44);
  for (size_t i = 0; i + 4 < tinyData.size(); ++i) ASSERT_EQ(got[i], tinyData[i] >> 1) << i;
  for (size_t i = tinyData.size() - 4; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;

  // A WAV that is not PCM has a negative duration: one chunk, no fault.
  WavLayout floating;
  floating.formatTag = 3;
  floating.dataBytes = 8000;
  EXPECT_EQ(Prepare(MakeWavImage(floating)), 0);
  EXPECT_EQ(Output().size(), 75696u);
}

TEST_F(Preparation, ThePlayersLoadPreparesIntoItsFile) {
  const std::vector<int16_t> mono = FullScale(12, 5000);
  WriteBytes(dir + "in.wav", MakeWav(44100, 1, 16, mono));
  ASSERT_EQ(RWaveLaden((dir + "in.wav").c_str(), 0, 0, 0, 0), 0);
  RWaveStop();
  EXPECT_EQ(Samples16(ReadBytes(gEngine.temp.RecordNameB)), AsMixed(mono, 1));
}

TEST_F(Preparation, ArgumentsThatPrepareNothing) {
  const std::string in = dir + "in.wav";
  WriteBytes(in, MakeWav(44100, 1, 16, FullScale(2, 2000)));
  EXPECT_EQ(RWavToTemp(nullptr, (dir + "o.raw").c_str(), 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(RWavToTemp("", (dir + "o.raw").c_str(), 0, 0, 0, 0, 0), 0);
  EXPECT_FALSE(Exists(dir + "o.raw"));
  EXPECT_EQ(RWavToTemp((dir + "none.wav").c_str(), (dir + "o.raw").c_str(), 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(RWavToTemp(in.c_str(), nullptr, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(RWavToTemp(in.c_str(), (dir + "nodir/o.raw").c_str(), 0, 0, 0, 0, 0), 1);
  // Targets above 16 address no drum slot: nothing is written.
  EXPECT_EQ(RWavToTemp(in.c_str(), (dir + "o.raw").c_str(), 17, 0, 0, 0, 0), 1);
  EXPECT_FALSE(Exists(std::string(gEngine.temp.TempDir) + "qpz32pt.tmp"));
  AEnd();
  EXPECT_EQ(RWavToTemp(in.c_str(), (dir + "o.raw").c_str(), 0, 0, 0, 0, 0), 0);
  EXPECT_FALSE(Exists(dir + "o.raw"));
}

}  // namespace
}  // namespace qpz::test
