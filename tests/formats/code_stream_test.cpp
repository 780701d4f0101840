/*
 * Checks the decoder of compressed sample images, first with streams worked out by hand, then with
 * its fast path set against its plain form on random input. The helper Decode wraps a list of
 * codes in an image for the hand-made cases. Two tests drive CodeStreamDecoder directly, because
 * only there can output room, bytes used and predictor be seen. The last test feeds raw image
 * bytes, valid and broken.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/code_stream.h"
#include "formats/step_table.h"
#include "support/sample_image.h"

namespace qpz {
namespace {

// Samples come out at twice the table's scale, so a first value of 100 gives the sample 200. In
// the cases below index 129 adds 2, 134 adds 14 and 127 takes 2 away.
int16_t D(int index) { return static_cast<int16_t>(2 * StepTable()[index]); }

// A code stream decoded as the whole file image it would be (no text, no
// stated sample count).
std::vector<int16_t> Decode(int16_t first, const std::vector<uint8_t>& codes) {
  const std::vector<uint8_t> image = test::MakeCompressedImage("", 0, first, codes);
  std::vector<int16_t> out;
  // ASSERT needs a function returning void, so a refused image is only recorded here and shows
  // again as a mismatch in the caller.
  EXPECT_TRUE(DecodeCompressedImage(image.data(), image.size(), out));
  return out;
}

TEST(CodeStream, HandBuiltStreams) {
  // 0xF4, 0xF5 and 0xFE define a code and play it at once: the next byte is the code, then come
  // lead byte minus 0xF3 delta indexes. So 0xF5 1 129 134 plays 2 and 16, and the later 0x01 adds
  // the same deltas again for 18 and 32. 0xFF plays the single index that follows it.
  struct Case {
    const char* what;
    int16_t first;
    std::vector<uint8_t> codes;
    std::vector<int16_t> samples;
  } cases[] = {
      {"first value alone", 100, {}, {200}},
      {"0x00 at the start repeats 2F five times", -7, {0x00}, {-14, -14, -14, -14, -14, -14}},
      {"pair definition, then the code again",
       0,
       {0xF5, 1, 129, 134, 0x01},
       {0, 2, 16, 18, 32}},
      {"literal", 10, {0xFF, 127, 0xFF, 255}, {20, 18, static_cast<int16_t>(18 + D(255))}},
      {"one-delta definition", 0, {0xF4, 7, 140, 7}, {0, D(140), static_cast<int16_t>(2 * D(140))}},
      {"eleven-delta definition",
       0,
       {0xFE, 200, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129},
       {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
      {"redefinition replaces a code",
       0,
       {0xF5, 3, 129, 129, 0xF4, 3, 127, 0x03},
       {0, 2, 4, 2, 0}},
      {"a definition of code 0 replaces the preset run",
       0,
       {0xF4, 0, 130, 0x00},
       {0, 4, 8}},
      {"code numbers above 0xF3 can be defined and played by their definition",
       0,
       {0xF4, 0xF7, 130},
       {0, 4}},
      {"an undefined code plays nothing", 5, {0x09, 0x00}, {10, 10, 10, 10, 10, 10}},
      {"additions wrap at 16 bits",
       16000,
       {0xFF, 255, 0xFF, 255},
       {32000, static_cast<int16_t>(32000 + D(255)), static_cast<int16_t>(32000 + 2 * D(255))}},
      {"an entry cut off by the end is ignored", 0, {0xF5, 1, 129}, {0}},
      {"a literal without its index is ignored", 0, {0x00, 0xFF}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.first, c.codes), c.samples) << c.what;
}

TEST(CodeStream, LongStreamsGrowTheOutput) {
  // Eleven samples per byte is more than the first estimate of the output.
  std::vector<uint8_t> codes = {0xFE, 9, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129};
  for (int i = 0; i < 5000; ++i) codes.push_back(9);
  std::vector<int16_t> out = Decode(0, codes);
  // One first value, eleven samples from the definition itself and eleven from each of the 5000
  // repeats: 55012.
  ASSERT_EQ(out.size(), 1u + 11u * 5001u);
  // The ramp ends at 110022, far past 32767, so the cast has to wrap just as the decoder does.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int16_t>(2 * i));
}

TEST(CodeStream, DecoderStopsBeforeAnEntryThatDoesNotFit) {
  const uint8_t codes[] = {0x00, 0x00};
  CodeStreamDecoder decoder(3);
  int16_t out[7] = {};
  size_t used = 0;
  // The second 0x00 needs five places and only two of seven are left, so it is neither written nor
  // counted as used. The first value is left to the caller, hence five samples and not six. The
  // predictor is kept doubled: 3 reads back as 6.
  EXPECT_EQ(decoder.Decode(codes, 2, out, 7, &used), 5u);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(out[5], 0);  // nothing written past the entry that fit
  EXPECT_EQ(decoder.predictor(), 6);
}

TEST(CodeStream, FastLoopMatchesThePlainForm) {
  std::mt19937 rng(5);
  // Random streams over the whole grammar: mostly pair definitions and codes
  // (what the converter writes), with literals, definitions of every length
  // and runs mixed in; the output room is sometimes too small.
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> codes;
    const size_t length = rng() % 3000;
    while (codes.size() < length) {
      const unsigned kind = rng() % 10;
      if (kind < 4) {
        codes.insert(codes.end(), {0xF5, static_cast<uint8_t>(rng() % 256), static_cast<uint8_t>(rng()),
                                   static_cast<uint8_t>(rng())});
      } else if (kind < 7) {
        // 244 is 0xF4, the first definition byte, so this branch yields play codes only, some of
        // them still undefined.
        codes.push_back(static_cast<uint8_t>(rng() % 244));
      } else {
        codes.push_back(static_cast<uint8_t>(rng()));  // anything, literals and long definitions included
      }
    }
    // One byte plays at most eleven samples, so twelve per byte is ample; every seventh round gets
    // 0 to 1999 places instead and may stop early.
    const size_t room = round % 7 == 0 ? rng() % 2000 : 12 * codes.size() + 16;
    const int16_t first = static_cast<int16_t>(rng());
    CodeStreamDecoder fast(first), plain(first);
    // Both buffers start with the same fill, so places neither decoder wrote compare equal; the
    // extra last element guards the end of the room.
    std::vector<int16_t> a(room + 1, 0x5A5A), b(room + 1, 0x5A5A);
    size_t usedA = 0, usedB = 0;
    const size_t wa = fast.Decode(codes.data(), codes.size(), a.data(), room, &usedA);
    const size_t wb = plain.DecodePlain(codes.data(), codes.size(), b.data(), room, &usedB);
    ASSERT_EQ(wa, wb) << "round " << round;
    ASSERT_EQ(usedA, usedB) << "round " << round;
    ASSERT_EQ(a, b) << "round " << round;
    ASSERT_EQ(fast.predictor(), plain.predictor()) << "round " << round;
    ASSERT_EQ(a[room], 0x5A5A);  // nothing written past the room
  }
}

TEST(CodeStream, WholeImages) {
  // Text length 2 counts the closing zero; 84 is the rate code, then come the sample count 3 and
  // the first value -10. Six samples come out all the same: the stated count does not cut the
  // output.
  const std::vector<uint8_t> good = {'t', 'Q', 'p', 'Z', 2, 'a', 0, 84, 3, 0, 0, 0, 0xF6, 0xFF, 0x00};
  std::vector<int16_t> out;
  ASSERT_TRUE(DecodeCompressedImage(good.data(), good.size(), out));
  EXPECT_EQ(out, (std::vector<int16_t>{-20, -20, -20, -20, -20, -20}));

  struct Bad { const char* what; std::vector<uint8_t> image; } bad[] = {
      {"empty", {}},
      {"not compressed", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"fields cut off", {'t', 'Q', 'p', 'Z', 2, 'a', 0, 84, 3, 0}},
      {"text length byte above 127", {'t', 'Q', 'p', 'Z', 200, 'a', 0, 84, 3, 0, 0, 0, 0, 0, 0}},
      {"text longer than the file", {'t', 'Q', 'p', 'Z', 100, 'a', 0, 84, 3, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& b : bad) {
    // Old content goes in first, so an empty result proves that a refusal clears the vector.
    out.assign(3, 1);
    EXPECT_FALSE(DecodeCompressedImage(b.image.data(), b.image.size(), out)) << b.what;
    EXPECT_TRUE(out.empty()) << b.what;
  }
}

}  // namespace
}  // namespace qpz
