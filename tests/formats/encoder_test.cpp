#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/code_stream.h"
#include "formats/compressed_layout.h"
#include "formats/encoder.h"

namespace qpz {
namespace {

struct Encoded {
  std::vector<uint8_t> image;
  std::vector<int16_t> trace;
};

Encoded Encode(const std::vector<int16_t>& samples, const char* text = "x", int32_t rate = 44100) {
  auto state = std::make_unique<EncoderState>();
  EncodeSource src;
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  src.samples = bytes.data();
  src.count = static_cast<int32_t>(samples.size());
  src.sampleRate = rate;
  src.text = text;
  Encoded e;
  e.image.resize(CompressedBound(src));
  e.trace.assign(samples.size(), 0);
  e.image.resize(EncodeCompressed(*state, src, e.image.data(), e.trace.data()));
  return e;
}

std::vector<uint8_t> Codes(const Encoded& e) {
  const int L = e.image[4];
  return std::vector<uint8_t>(e.image.begin() + CodeStreamOffset(L), e.image.end());
}

using Signal = std::vector<int16_t>;

// The index of a step size (the table holds each size once on either side).
int IndexOfStep(int32_t step) {
  const int16_t* steps = StepTable();
  for (int k = 1; k <= 255; ++k)
    if (steps[k] == step) return k;
  ADD_FAILURE() << "not a step: " << step;
  return 128;
}
// The larger distance from a step to its neighbours in the table.
int GapAt(int k) {
  const int16_t* steps = StepTable();
  return std::max(std::abs(steps[std::min(k + 1, 255)] - steps[k]), std::abs(steps[k] - steps[std::max(k - 1, 1)]));
}

Signal Silence(size_t n, int16_t v) { return Signal(n, v); }
Signal Sweep(size_t n) {
  Signal s(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    phase += 2 * M_PI * (20.0 + 15000.0 * static_cast<double>(i) / static_cast<double>(n)) / 44100.0;
    s[i] = static_cast<int16_t>(12000 * std::sin(phase));
  }
  return s;
}
Signal Noise(size_t n, int amplitude) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  Signal s(n);
  for (auto& v : s) v = static_cast<int16_t>(d(rng));
  return s;
}
Signal Square(size_t n) {
  Signal s(n);
  for (size_t i = 0; i < n; ++i) s[i] = (i / 50) % 2 ? 32767 : -32768;
  return s;
}
Signal Clipped(size_t n) {
  Signal s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(std::clamp(40000.0 * std::sin(i * 0.01), -32768.0, 32767.0));
  return s;
}

TEST(Encoder, RoundTripsFollowTheEncodersPredictor) {
  struct Case { const char* what; Signal samples; } cases[] = {
      {"silence", Silence(1000, 0)},
      {"constant", Silence(999, -1234)},
      {"sine sweep", Sweep(20000)},
      {"noise", Noise(20000, 32767)},
      {"quiet noise", Noise(5000, 40)},
      {"full-scale square", Square(3000)},
      {"clipped input", Clipped(5000)},
      {"one sample", Signal{1234}},
      {"two samples", Signal{1234, -50}},
      {"three samples", Signal{0, 300, 600}},
      {"four samples", Signal{0, 300, 600, 900}},
  };
  const int16_t* steps = StepTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Encoded e = Encode(c.samples);
    const size_t n = c.samples.size();
    ASSERT_LE(e.image.size(), 12 + 2 + 2 * n);
    std::vector<int16_t> decoded;
    ASSERT_TRUE(DecodeCompressedImage(e.image.data(), e.image.size(), decoded));
    // N or N - 1 samples: a last sample without a partner is not coded.
    ASSERT_TRUE(decoded.size() == n || decoded.size() + 1 == n) << decoded.size() << " of " << n;
    int32_t prev = Quantise(c.samples[0]);
    int previousGap = 0;
    for (size_t j = 0; j < decoded.size(); ++j) {
      ASSERT_EQ(decoded[j], 2 * e.trace[j]) << "sample " << j;
      // Each coded value stays within about one step of its target: the
      // spacing of the table at the step taken, at the step before (a
      // neighbour code may have shifted it) and at the step that was needed;
      // only a jump beyond the largest step leaves more.
      const int32_t target = Quantise(c.samples[j]);
      const int32_t error = std::abs(e.trace[j] - target);
      const int gap = j == 0 ? 0 : GapAt(IndexOfStep(e.trace[j] - prev));
      const int32_t jump = std::abs(target - prev);
      const int32_t bound = gap + previousGap + GapAt(NearestStep(target - prev)) +
                            std::max(0, jump - steps[254]) + 1;
      ASSERT_LE(error, bound) << "sample " << j;
      prev = e.trace[j];
      previousGap = gap;
    }
  }
}

TEST(Encoder, SilenceCodesAsRuns) {
  struct Case { size_t n; std::vector<uint8_t> codes; } cases[] = {
      {1, {}},
      {2, {}},
      {3, {0xF5, 1, 128, 128}},
      {4, {0xF5, 1, 128, 128}},
      {6, {0x00}},
      {11, {0x00, 0x00}},
      {13, {0x00, 0x00, 0xF5, 1, 128, 128}},
      {15, {0x00, 0x00, 0xF5, 1, 128, 128, 0x01}},
      {16, {0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(Codes(Encode(Silence(c.n, 500))), c.codes) << c.n << " samples";
}

TEST(Encoder, HeaderFields) {
  const Encoded e = Encode(Signal{20000, 0, 0, 0}, "C:\\s\\kick.smp", 22050);
  const std::vector<uint8_t>& b = e.image;
  ASSERT_GE(b.size(), 12u + 14u);
  EXPECT_EQ(std::memcmp(b.data(), "tQpZ", 4), 0);
  EXPECT_EQ(b[4], 14);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 5)), "C:\\s\\kick.smp");
  EXPECT_EQ(b[18], 0);
  EXPECT_EQ(b[19], 42);                           // 22050 / 525
  EXPECT_EQ(b[20] | b[21] << 8 | b[22] << 16 | b[23] << 24, 4);
  EXPECT_EQ(static_cast<int16_t>(b[24] | b[25] << 8), 8191);  // the first value saturates
  std::vector<int16_t> decoded;
  ASSERT_TRUE(DecodeCompressedImage(b.data(), b.size(), decoded));
  ASSERT_EQ(decoded.size(), 3u);  // F and one pair; the fourth sample is not coded
  EXPECT_EQ(decoded[0], 16382);
}

TEST(Encoder, TextIsCutAt126Characters) {
  const std::string longText(300, 'n');
  const Encoded e = Encode(Signal{1, 2, 3}, longText.c_str());
  EXPECT_EQ(e.image[4], 127);
  EXPECT_EQ(e.image[5 + 126], 0);
  std::vector<int16_t> decoded;
  EXPECT_TRUE(DecodeCompressedImage(e.image.data(), e.image.size(), decoded));
  EXPECT_EQ(decoded.size(), 3u);
}

TEST(Encoder, CodesAreReusedInACycleOf243) {
  const Encoded e = Encode(Noise(20000, 6000));
  const std::vector<uint8_t> codes = Codes(e);
  // Walk the stream: definitions hand out 1, 2, ..., 243, 1, 2, ...; a code
  // byte only ever names a code that has been defined.
  int definitions = 0;
  bool defined[256] = {};
  for (size_t i = 0; i < codes.size();) {
    if (codes[i] == 0xF5) {
      ++definitions;
      ASSERT_EQ(codes[i + 1], (definitions - 1) % 243 + 1) << "definition " << definitions;
      defined[codes[i + 1]] = true;
      i += 4;
    } else {
      ASSERT_LE(codes[i], 243);
      ASSERT_TRUE(codes[i] == 0 || defined[codes[i]]);
      i += 1;
    }
  }
  ASSERT_GT(definitions, 2 * 243) << "the signal must redefine every code";
  // After its redefinition a code decodes to its new pair.
  std::vector<int16_t> decoded;
  ASSERT_TRUE(DecodeCompressedImage(e.image.data(), e.image.size(), decoded));
  ASSERT_EQ(decoded.size(), 19999u);  // an even count leaves the last sample uncoded
  for (size_t j = 0; j < decoded.size(); ++j) ASSERT_EQ(decoded[j], 2 * e.trace[j]);
}

TEST(Encoder, NeighbourCodeIsUsedAndFollowed) {
  const int16_t* steps = StepTable();
  // First pair: steps (141, 140) exactly: +25 and +22. Second pair wants
  // (140, 140) = +22, +22, whose neighbour (141, 140) has a code.
  const int32_t v1 = steps[141], v2 = v1 + steps[140];
  const int32_t w1 = v2 + steps[140], w2 = w1 + steps[140];
  const Signal s{0, static_cast<int16_t>(2 * v1), static_cast<int16_t>(2 * v2), static_cast<int16_t>(2 * w1),
                 static_cast<int16_t>(2 * w2)};
  const Encoded e = Encode(s);
  EXPECT_EQ(Codes(e), (std::vector<uint8_t>{0xF5, 1, 141, 140, 0x01}));
  EXPECT_EQ(e.trace[3], v2 + steps[141]);
  EXPECT_EQ(e.trace[4], v2 + steps[141] + steps[140]);
}

TEST(Encoder, FastFormWritesTheSameImage) {
  std::vector<Signal> signals = {Silence(5000, 7), Sweep(30000), Noise(30000, 32767), Noise(30000, 200),
                                 Square(9000), Clipped(9000)};
  // Stretches of silence between bursts, to mix runs with codes.
  Signal mixed = Noise(20000, 3000);
  for (size_t i = 0; i < mixed.size(); ++i)
    if ((i / 37) % 3 == 0) mixed[i] = 100;
  signals.push_back(mixed);
  // Lengths around the fast form's block size and very short ones.
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 2046u, 2047u, 2048u, 2049u, 2050u, 2051u, 2052u, 4099u, 4101u})
    signals.push_back(Noise(n, 5000));
  for (size_t n : {2049u, 2050u, 2051u, 2052u, 2053u, 4098u}) signals.push_back(Silence(n, -3));
  auto plainState = std::make_unique<EncoderState>();
  auto fastState = std::make_unique<EncoderState>();
  for (const Signal& s : signals) {
    SCOPED_TRACE(std::to_string(s.size()) + " samples");
    std::vector<uint8_t> bytes(s.size() * 2);
    std::memcpy(bytes.data(), s.data(), bytes.size());
    EncodeSource src{bytes.data(), static_cast<int32_t>(s.size()), 44100, "same"};
    std::vector<uint8_t> plain(CompressedBound(src)), fast(CompressedBound(src));
    plain.resize(EncodeCompressed(*plainState, src, plain.data()));
    fast.resize(EncodeCompressedFast(*fastState, src, fast.data()));
    ASSERT_EQ(fast, plain);
    EXPECT_EQ(fastState->lastCode, plainState->lastCode);
  }
}

TEST(Encoder, SameInputGivesTheSameImage) {
  const Signal s = Noise(3000, 9000);
  EXPECT_EQ(Encode(s).image, Encode(s).image);
}

}  // namespace
}  // namespace qpz
