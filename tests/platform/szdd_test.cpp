// The SZDD decoder and the LZ expansion service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lz_expand.h"
#include "platform/szdd.h"
#include "support/bitmap_fixture.h"
#include "support/wav_fixture.h"

using namespace qpz::plat;

namespace {

// The 14 bytes end with the expanded length, low byte first: 20 is stored as 20, 0, 0, 0.
std::vector<uint8_t> Header(uint32_t length) {
  return {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', '_',
          uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
}

// Decodes a whole file, feeding `step` compressed bytes and taking `outStep`
// output bytes at a time.
std::vector<uint8_t> Expand(const std::vector<uint8_t>& file, size_t step, size_t outStep) {
  SzddHeader h;
  EXPECT_TRUE(ParseSzddHeader(file.data(), file.size(), &h));
  SzddDecoder d(h.expandedBytes);
  std::vector<uint8_t> out;
  size_t pos = kSzddHeaderBytes;
  std::vector<uint8_t> piece(outStep);
  for (int guard = 0; guard < 1000000; ++guard) {
    // At the end of the file this falls to 0, but Decode is still called, because a copy cut short
    // by a full piece may have output left.
    const size_t len = std::min(step, file.size() - pos);
    size_t used = 0;
    const size_t got = d.Decode(file.data() + pos, len, &used, piece.data(), piece.size());
    pos += used;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(got));
    // Taking input without giving output must not end the loop while bytes are still due: at step
    // 1 the flag byte alone yields nothing.
    if (got == 0 && (used == 0 || d.Remaining() == 0)) break;
  }
  return out;
}

TEST(Szdd, HandMadeStreamWithReferences) {
  // Flags 0x0B = literal, literal, reference, literal, then references.
  std::vector<uint8_t> f = Header(20);
  // A reference's second byte holds the top four bits of the window position in its high half and
  // the length less three in its low half: 0xF0, 0xF1 give position 0xFF0 and 1 + 3 = 4 bytes.
  const uint8_t stream[] = {
      0x0B, 'a', 'b',
      0xF0, 0xF1,        // window 0xFF0 (where "ab" went), 4 bytes: overlapping copy "abab"
      'c',
      0x00, 0x03,        // window 0x000: the spaces the window starts with, 6 bytes
      0xF4, 0xF3,        // window 0xFF4 (the end of the copy, then "c" and spaces), 6 bytes
      0xFF, 0xF0,        // 18 bytes, cut by the length of 20
  };
  f.insert(f.end(), std::begin(stream), std::end(stream));
  const std::string expected = std::string("ababab") + "c" + "      " + "abc   ";
  ASSERT_EQ(expected.size(), 19u);
  // Step 1 splits a reference's two bytes between calls, and the small output steps stop inside a
  // copy, so the decoder has to carry both over. Byte 20 is counted but not compared.
  for (size_t step : {1, 2, 3, 100}) {
    for (size_t outStep : {1, 5, 64}) {
      const std::vector<uint8_t> out = Expand(f, step, outStep);
      ASSERT_EQ(out.size(), 20u) << step << "/" << outStep;
      EXPECT_EQ(std::string(out.begin(), out.begin() + 19), expected) << step << "/" << outStep;
    }
  }
}

TEST(Szdd, EndsAtTheInputWhenTheLengthLies) {
  std::vector<uint8_t> f = qpz::test::MakeSzddLiterals({1, 2, 3});
  f[10] = 0xFF;  // claims 255 bytes
  // The length's two low bytes now read 0xFFFF, while the stream holds three literals. The decoder
  // stops where the input ends and keeps what it has.
  f[11] = 0xFF;
  EXPECT_EQ(Expand(f, 4, 16), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(ParseSzddHeader(f.data(), 13, nullptr));
  f[8] = 'B';
  EXPECT_FALSE(ParseSzddHeader(f.data(), f.size(), nullptr));
}

TEST(LzExpand, MscompressFilesExpandToTheirSource) {
  const std::string dir = qpz::test::TempDir("lz");
  std::vector<uint8_t> source = qpz::test::PatternBytes(9000, 3);
  // The ten-character phrase and the 300 spaces below give the compressor repeats to refer to,
  // which the final size comparison depends on. The index i % 10 never reaches the string's
  // terminator.
  for (size_t i = 3000; i < 7000; ++i) source[i] = static_cast<uint8_t>("repeat me "[i % 10]);
  source.insert(source.end(), 300, ' ');
  qpz::test::WriteBytes(dir + "src.bin", source);
  const std::string packed = qpz::test::CompressWithMscompress(dir + "src.bin");
  if (packed.empty()) GTEST_SKIP() << "mscompress is not installed";
  const LzHandle h = LzOpen(packed.c_str());
  ASSERT_GE(h, 0);
  std::vector<uint8_t> out(source.size() + 100);
  size_t total = 0;
  // 9300 bytes are no multiple of 777, so at least one read comes back short; the loop adds up
  // what was really delivered and ends at 0 or an error.
  for (int32_t got; (got = LzRead(h, out.data() + total, 777)) > 0;) total += static_cast<size_t>(got);
  LzClose(h);
  out.resize(total);
  EXPECT_EQ(out, source);
  EXPECT_LT(qpz::test::ReadBytes(packed).size(), source.size());
}

TEST(LzExpand, PlainFilesReadAsTheyStand) {
  const std::string dir = qpz::test::TempDir("lzplain");
  qpz::test::WriteBytes(dir + "p.bin", {'S', 'Z', 'x', 1, 2});
  const LzHandle h = LzOpen((dir + "p.bin").c_str());
  ASSERT_GE(h, 0);
  uint8_t b[8];
  // Two matching letters do not make a packed file: all five bytes come back unchanged, and asking
  // for 8 gives the 5 there are.
  EXPECT_EQ(LzRead(h, b, 8), 5);
  EXPECT_EQ(b[2], 'x');
  LzClose(h);
  EXPECT_EQ(LzRead(h, b, 8), -1);
  EXPECT_LT(LzOpen((dir + "missing").c_str()), 0);
  // With the signature's first five bytes but no whole header, the file is refused rather than
  // read as a plain one.
  qpz::test::WriteBytes(dir + "short", {'S', 'Z', 'D', 'D', 0x88});
  EXPECT_LT(LzOpen((dir + "short").c_str()), 0);
}

}  // namespace
