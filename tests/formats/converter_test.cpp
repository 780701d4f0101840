/*
 * Runs W2P from a WAV file to a compressed file and compares the result byte for byte with what
 * Expected gets from the encoder for the same samples. W2P returns 1 for refused input as well as
 * for a finished conversion, so the tests judge by the target file: its bytes, or its absence. One
 * test works below W2P, on ReadSampleHeader and EncodeSampleData, because it has to shorten the
 * input between those two steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/code_stream.h"
#include "formats/converter.h"
#include "formats/sample_header.h"
#include "formats/encoder.h"
#include "formats/header_rules.h"
#include "support/posix_only.h"
#include "support/sample_image.h"
#include "qpz32d5.h"
#include "support/wav_fixture.h"

namespace qpz {
namespace {

// A random walk in steps of at most 300, held within 20000 either way. The generator is seeded
// anew on each call, so the same length gives the same samples again.
std::vector<int16_t> Tone(size_t n) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-300, 300);
  std::vector<int16_t> s(n);
  int v = 0;
  for (auto& x : s) x = static_cast<int16_t>(v = std::clamp(v + d(rng), -20000, 20000));
  return s;
}

// The image the encoder makes of these samples with this text.
std::vector<uint8_t> Expected(const std::vector<int16_t>& samples, const std::string& text, int32_t rate) {
  // A new state for each call keeps the expected bytes free of anything an earlier encoding left
  // behind.
  auto state = std::make_unique<EncoderState>();
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  // The source only points at the bytes and the text, so both must outlive the encoding call. The
  // count is in 16-bit values, not in frames.
  EncodeSource src{bytes.data(), static_cast<int32_t>(samples.size()), rate, text.c_str()};
  std::vector<uint8_t> out(CompressedBound(src));
  // The buffer first has the upper bound for this source, then shrinks to the length the encoder
  // reports.
  out.resize(EncodeCompressed(*state, src, out.data()));
  return out;
}

bool Exists(const std::string& p) { return std::filesystem::exists(p); }

TEST(Converter, WritesTheEncodersImage) {
  const std::string dir = test::TempDir("w2p");
  const std::vector<int16_t> samples = Tone(10001);
  // The rate code is the rate divided by 525: 44100 gives 84, 22050 gives 42 and 11025 gives 21.
  struct Case { const char* what; int32_t rate; int16_t channels; int rateCode; } cases[] = {
      {"mono 44100 Hz", 44100, 1, 84},
      {"mono 22050 Hz: coded sample for sample", 22050, 1, 42},
      {"11025 Hz", 11025, 1, 21},
      {"stereo: one interleaved stream", 44100, 2, 84},
      {"48000 Hz is recorded as 44100", 48000, 1, 84},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir + "in.wav", out = dir + "kick.smp";
    test::WriteWav(in, c.rate, c.channels, 16, samples);
    EXPECT_EQ(W2P(in.c_str(), out.c_str()), 1);
    const std::vector<uint8_t> b = test::ReadBytes(out);
    const int effectiveRate = c.rate == 48000 ? 44100 : c.rate;
    // The target's own path is the text stored in the image, so the expected bytes depend on where
    // the file is written.
    EXPECT_EQ(b, Expected(samples, out, effectiveRate));
    // Magic 4, length byte 1, text with its zero, rate code 1, count 4 and first value 2 make 13
    // bytes plus the path; the check keeps the reads below inside the file.
    ASSERT_GT(b.size(), out.size() + 12);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "tQpZ");
    EXPECT_EQ(b[4], out.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 5)), out);
    EXPECT_EQ(b[5 + out.size() + 1], c.rateCode);
    // The count covers the values of both channels together, so the stereo case states 10001 too.
    EXPECT_EQ(test::Le32(b, 6 + out.size() + 1), samples.size());
    std::vector<int16_t> decoded;
    ASSERT_TRUE(DecodeCompressedImage(b.data(), b.size(), decoded));
    // A run of five equal samples can leave the count odd at the end.
    EXPECT_TRUE(decoded.size() == samples.size() || decoded.size() + 1 == samples.size());
    // Converting again gives the same file.
    EXPECT_EQ(W2P(in.c_str(), out.c_str()), 1);
    EXPECT_EQ(test::ReadBytes(out), b);
  }
}

TEST(Converter, ALargeConversionThenASmallOneGivesTheSmallImage) {
  // The output buffer is kept between conversions: what a larger image left
  // in it must not reach a smaller one.
  const std::string dir = test::TempDir("w2p-reuse");
  const std::string big = dir + "big.wav", small = dir + "small.wav", out = dir + "o.smp";
  // Full-range noise, twenty times as long as the tone, so that the first image is much the larger
  // one.
  std::vector<int16_t> noise(60000);
  std::mt19937 rng(5);
  for (auto& x : noise) x = static_cast<int16_t>(rng());
  test::WriteWav(big, 44100, 1, 16, noise);
  const std::vector<int16_t> tone = Tone(3001);
  test::WriteWav(small, 44100, 1, 16, tone);
  EXPECT_EQ(W2P(big.c_str(), out.c_str()), 1);
  EXPECT_EQ(test::ReadBytes(out), Expected(noise, out, 44100));
  // The whole file is compared, so a leftover tail would show as a wrong size and leftover encoder
  // state as wrong bytes.
  EXPECT_EQ(W2P(small.c_str(), out.c_str()), 1);
  EXPECT_EQ(test::ReadBytes(out), Expected(tone, out, 44100));
  EXPECT_EQ(W2P(big.c_str(), out.c_str()), 1);
  EXPECT_EQ(test::ReadBytes(out), Expected(noise, out, 44100));
}

TEST(Converter, EightBitDataIsReadAsSixteenBitSamples) {
  const std::string dir = test::TempDir("w2p-8bit");
  std::vector<int16_t> s = Tone(4000);
  test::WriteWav(dir + "in.wav", 11025, 1, 8, s);
  const std::vector<uint8_t> wav = test::ReadBytes(dir + "in.wav");
  // The 4000 one-byte samples behind the 44-byte header are taken in pairs, which makes 2000
  // words. The expected image is built from these words and not from the tone.
  std::vector<int16_t> asWords((wav.size() - 44) / 2);
  std::memcpy(asWords.data(), wav.data() + 44, asWords.size() * 2);
  const std::string out = dir + "o.smp";
  W2P((dir + "in.wav").c_str(), out.c_str());
  EXPECT_EQ(test::ReadBytes(out), Expected(asWords, out, 11025));
}

TEST(Converter, TargetNamesLongerThan126CharactersAreCutInTheText) {
  const std::string dir = test::TempDir("w2p-long");
  const std::string sub = dir + std::string(150, 'd') + "/";
  std::filesystem::create_directories(sub);
  const std::string out = sub + "long.smp";
  ASSERT_GT(out.size(), 126u);
  // From 260 characters on the name itself would be refused, and nothing would be written to look
  // at.
  ASSERT_LT(out.size(), 260u);
  test::WriteWav(dir + "in.wav", 44100, 1, 16, Tone(3000));
  W2P((dir + "in.wav").c_str(), out.c_str());
  const std::vector<uint8_t> b = test::ReadBytes(out);
  ASSERT_GT(b.size(), 140u);
  // 126 characters and the closing zero, the largest text length the decoder accepts.
  EXPECT_EQ(b[4], 127);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 5)), out.substr(0, 126));
  const SampleFacts f = ParseSampleHeader(b.data(), b.size());
  EXPECT_EQ(f.kind, kKindCompressed);
  // 3000 samples of two bytes: the count is found only if the header reader steps over the cut
  // text correctly.
  EXPECT_EQ(f.outputBytes, 6000);
}

TEST(Converter, RefusedInputWritesNothing) {
  const std::string dir = test::TempDir("w2p-refused");
  test::WavLayout notPcm;
  notPcm.formatTag = 3;
  notPcm.dataBytes = 4000;
  test::WavLayout noSizes;
  noSizes.dataBytes = 4000;
  noSizes.riffField = 0;
  noSizes.dataField = 1;
  test::WavLayout oneByte;
  oneByte.dataBytes = 5000;
  oneByte.riffField = 0;
  oneByte.dataField = 1;
  std::vector<uint8_t> sixty = test::MakeWavImage(notPcm);
  // Byte 20 holds the format tag in a WAV header. Setting it to 1 makes this image PCM again, so
  // that its length of 60 bytes is what gets it refused.
  sixty[20] = 1;
  sixty.resize(60);
  struct Case { const char* what; std::vector<uint8_t> input; } cases[] = {
      {"not PCM", test::MakeWavImage(notPcm)},
      {"no plausible size", test::MakeWavImage(noSizes)},
      {"60 bytes", sixty},
      {"neither kind", std::vector<uint8_t>(500, 'z')},
      {"a compressed file", test::MakeCompressedImage("x", 100, 0, std::vector<uint8_t>(100, 0))},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    const std::string in = dir + "in.wav", out = dir + "out.smp";
    test::WriteBytes(in, c.input);
    // Removed before each case, so a file found afterwards can only come from this conversion.
    std::filesystem::remove(out);
    EXPECT_EQ(W2P(in.c_str(), out.c_str()), 1) << c.what;
    EXPECT_FALSE(Exists(out)) << c.what;
  }
  // An existing target is left as it was.
  test::WriteBytes(dir + "keep.smp", {1, 2, 3});
  // in.wav still holds the last case of the table, the empty input; a case added at the end must
  // be a refused one too.
  W2P((dir + "in.wav").c_str(), (dir + "keep.smp").c_str());
  EXPECT_EQ(test::ReadBytes(dir + "keep.smp"), (std::vector<uint8_t>{1, 2, 3}));
  // A missing input, and missing names.
  EXPECT_EQ(W2P((dir + "missing.wav").c_str(), (dir + "m.smp").c_str()), 1);
  EXPECT_FALSE(Exists(dir + "m.smp"));
  EXPECT_EQ(W2P(nullptr, (dir + "m.smp").c_str()), 1);
  EXPECT_EQ(W2P((dir + "missing.wav").c_str(), nullptr), 1);
  EXPECT_FALSE(Exists(dir + "m.smp"));
}

TEST(Converter, InputThatShrinksUnderItsMappingGivesNothing) {
  QPZ_NEEDS_POSIX("a file cut short under its mapping (Windows refuses to shorten a mapped file)");
  const std::string dir = test::TempDir("w2p-shrink");
  const std::string in = dir + "in.wav";
  test::WriteWav(in, 44100, 1, 16, Tone(100000));
  SampleHeader header;
  ReadSampleHeader(header, in.c_str());
  // The header has to be read before the file is cut: it then still promises 100000 samples of two
  // bytes, and the encoder runs into the missing part.
  ASSERT_EQ(header.dataBytes, 200000);
  std::filesystem::resize_file(in, 1000);  // the mapping now faults past the first page
  auto state = std::make_unique<EncoderState>();
  SampleMap output;
  // The failure is reported as a length of 0, not as a crash or a shorter image.
  EXPECT_EQ(EncodeSampleData(*state, header, "x", output), 0u);
  // The same header over an intact file encodes.
  test::WriteWav(in, 44100, 1, 16, Tone(100000));
  // The rewritten file needs a new reading, because the header still describes the mapping of the
  // shortened one.
  ReadSampleHeader(header, in.c_str());
  EXPECT_GT(EncodeSampleData(*state, header, "x", output), 100000u);
}

TEST(Converter, NamesLongerThan259CharactersAreRefused) {
  const std::string dir = test::TempDir("w2p-names");
  // Paths of exactly 259 and 260 characters, both creatable.
  std::string sub = dir;
  while (sub.size() < 259 - 100) sub += "s";
  sub += "/";
  std::filesystem::create_directories(sub);
  const std::string in = sub + "in.wav";
  test::WriteWav(in, 44100, 1, 16, Tone(2000));
  // The directory part is padded to at least 160 characters, so the last name needs 99 or 100 at
  // most and stays within the usual limit of 255 for one name. The two paths then differ by a
  // single character, on either side of the limit.
  const std::string ok = sub + std::string(259 - sub.size(), 'k');
  const std::string tooLong = sub + std::string(260 - sub.size(), 'k');
  ASSERT_EQ(ok.size(), 259u);
  EXPECT_EQ(W2P(in.c_str(), ok.c_str()), 1);
  EXPECT_TRUE(Exists(ok));
  EXPECT_EQ(W2P(in.c_str(), tooLong.c_str()), 1);
  EXPECT_FALSE(Exists(tooLong));
  // A long input name is refused as well.
  const std::string longIn = sub + std::string(260 - sub.size(), 'i');
  // A copy of an input that has just converted well, so only the length of its name can be the
  // reason for the refusal.
  std::filesystem::copy_file(in, longIn);
  const std::string out2 = sub + "o.smp";
  EXPECT_EQ(W2P(longIn.c_str(), out2.c_str()), 1);
  EXPECT_FALSE(Exists(out2));
}

}  // namespace
}  // namespace qpz
