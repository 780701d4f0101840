// Loading, closing and the table of the host's bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/bitmaps.h"
#include "platform/graphics.h"
#include "qpz32d5.h"
#include "support/bitmap_fixture.h"
#include "support/wav_fixture.h"

using namespace qpz;
using qpz::test::BmpLayout;

namespace {

// The outputs start with junk, so a test can tell a field ALoad wrote from one it left alone. The
// zeroed record and the copy limit of one less than the field keep the name terminated.
BitmapRequest Request(const std::string& path) {
  BitmapRequest r{};
  r.dc = r.pixels = r.colours = 12345;  // must be cleared
  r.width = -7;
  r.height = -9;
  std::strncpy(r.name, path.c_str(), sizeof r.name - 1);
  return r;
}

// Rows are rounded up to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 gives
// 3 units, so 12 bytes. The 64-bit product keeps a large width from overflowing.
int64_t RowBytes(const BmpLayout& s) { return (int64_t{s.width} * s.bitCount + 31) / 32 * 4; }

// `used` is the colour count written in the header and `entries` the number of colours really in
// the table; they differ when a header count of 0 leaves the size to the depth. The height must be
// positive here, since it sizes the pixel data.
BmpLayout Layout(int32_t width, int32_t height, uint16_t bits, uint32_t used, size_t entries, uint32_t seed) {
  BmpLayout s;
  s.width = width;
  s.height = height;
  s.bitCount = bits;
  s.clrUsed = used;
  // Neighbouring colours differ, so a table read from a shifted position does not compare equal.
  for (size_t i = 0; i < entries; ++i) s.colours.push_back(0x00102030u + static_cast<uint32_t>(i) * 0x010101u + seed);
  s.pixels = qpz::test::PatternBytes(static_cast<size_t>(RowBytes(s) * height), seed);
  return s;
}

// Each test starts and ends with no bitmap loaded, and the count of graphics objects must return
// to where it began. A test may therefore stop early with bitmaps still open: TearDown closes them
// before it counts.
class Bitmaps : public ::testing::Test {
 protected:
  void SetUp() override {
    ACloseAll();
    // Counted only after ACloseAll, so bitmaps left by an earlier test do not enter the baseline.
    objects_ = plat::GraphicsObjectCount();
    dir_ = qpz::test::TempDir("bitmaps");
  }
  void TearDown() override {
    ACloseAll();
    EXPECT_EQ(LoadedBitmapCount(), 0);
    EXPECT_EQ(plat::GraphicsObjectCount(), objects_) << "graphics objects leaked";
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + name;
    qpz::test::WriteBytes(path, bytes);
    return path;
  }
  // Loads the file and checks everything the request and the bitmap say
  // against the layout the file was made from.
  void ExpectLoadsAs(const std::string& path, const BmpLayout& s, size_t tableEntries) {
    BitmapRequest r = Request(path);
    // The result is 0 whether or not a bitmap was loaded, so success is read from the handles.
    EXPECT_EQ(ALoad(&r), 0);
    ASSERT_NE(r.dc, 0);
    ASSERT_NE(r.pixels, 0);
    ASSERT_NE(r.colours, 0);
    EXPECT_EQ(r.width, s.width);
    EXPECT_EQ(r.height, s.height);
    const auto* pixels = reinterpret_cast<const uint8_t*>(r.pixels);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + s.pixels.size()), s.pixels);
    const auto* colours = reinterpret_cast<const uint32_t*>(r.colours);
    // All 256 slots are compared even when the file has fewer colours; those past the file's table
    // must be 0, not leftovers or pixel bytes.
    for (size_t i = 0; i < 256; ++i) {
      EXPECT_EQ(colours[i], i < tableEntries ? s.colours[i] : 0u) << "colour " << i;
    }
    // The header lies right before the table, marked uncompressed.
    plat::BitmapInfoHeader header;
    std::memcpy(&header, reinterpret_cast<const uint8_t*>(r.colours) - sizeof header, sizeof header);
    EXPECT_EQ(header.bitCount, s.bitCount);
    EXPECT_EQ(header.compression, 0u);
    // The device context holds a section with this very pixel memory.
    plat::BitmapDescription d;
    ASSERT_TRUE(plat::GetBitmapDescription(plat::GetSelectedBitmap(r.dc), &d));
    EXPECT_EQ(d.pixels, reinterpret_cast<void*>(r.pixels));
    EXPECT_EQ(d.rowBytes, RowBytes(s));
    EXPECT_EQ(d.width, s.width);
    EXPECT_EQ(d.height, s.height);
    // Reached only when the checks above did not stop the helper; otherwise TearDown closes the
    // bitmap.
    EXPECT_EQ(AClose(r.dc), 1);
  }

  int32_t objects_ = 0;
  std::string dir_;
};

TEST_F(Bitmaps, DepthsAndColourTables) {
  // With a header count of 0, depths up to 8 bits take 2 to the power of the depth as table size,
  // and deeper ones have no table. A count given at 24 bits still puts a table before the rows,
  // which moves the pixels by 8 bytes for 2 colours.
  struct Case {
    int32_t width, height;
    uint16_t bits;
    uint32_t used;
    size_t entries;  // in the file, and what must be read
  } cases[] = {
      {10, 3, 1, 0, 2},     // 1 bit, table of 2 by the depth
      {10, 3, 1, 2, 2},     // 1 bit with its count
      {5, 4, 4, 16, 16},    // 64 bytes of table
      {5, 4, 4, 0, 16},     // 4 bits, table of 16 by the depth
      {5, 4, 4, 3, 3},      // a short table
      {7, 5, 8, 0, 256},    // 1024 bytes of table
      {7, 5, 8, 7, 7},
      {3, 2, 24, 0, 0},     // rows of 9 bytes padded to 12, no table
      {3, 2, 24, 2, 2},     // a table of 2 ahead of the rows
      {2, 3, 32, 0, 0},
      {6, 2, 16, 0, 0},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, used " << c.used);
    // A new seed for each case keeps data left from the previous load from matching this one.
    const BmpLayout s = Layout(c.width, c.height, c.bits, c.used, c.entries, seed++);
    ExpectLoadsAs(Write("d.bmp", qpz::test::MakeBmp(s)), s, c.entries);
  }
}

TEST_F(Bitmaps, TwentyFourBitsOfWidthThreeHaveTwelveByteRows) {
  const BmpLayout s = Layout(3, 2, 24, 0, 0, 9);
  ASSERT_EQ(s.pixels.size(), 24u);
  // The bytes behind the 24 of the rows belong to the next file region: a
  // loader that took rows of 9 bytes would pick them up.
  std::vector<uint8_t> file = qpz::test::MakeBmp(s);
  file.insert(file.end(), 16, 0xEE);
  ExpectLoadsAs(Write("w3.bmp", file), s, 0);
}

TEST_F(Bitmaps, SzddFileLoadsLikeItsSource) {
  const BmpLayout s = Layout(33, 17, 8, 0, 256, 4);  // over 4 KB: the window wraps
  const std::string plain = Write("s.bmp", qpz::test::MakeBmp(s));
  ExpectLoadsAs(Write("lit.bm_", qpz::test::MakeSzddLiterals(qpz::test::MakeBmp(s))), s, 256);
  const std::string packed = qpz::test::CompressWithMscompress(plain);
  // Skipping only here means the literal-only stream above is tested even without the tool.
  if (packed.empty()) GTEST_SKIP() << "mscompress is not installed";
  ASSERT_EQ(qpz::test::ReadBytes(packed)[0], 'S');
  ExpectLoadsAs(packed, s, 256);

  // A repetitive 4-bit image compresses into back references.
  BmpLayout r = Layout(64, 40, 4, 16, 16, 5);
  // Each byte value repeats 7 times and the pattern recurs every 35 bytes, which gives the
  // compressor long matches.
  for (size_t i = 0; i < r.pixels.size(); ++i) r.pixels[i] = static_cast<uint8_t>((i / 7) % 5 * 0x11);
  const std::string packed2 = qpz::test::CompressWithMscompress(Write("r.bmp", qpz::test::MakeBmp(r)));
  ASSERT_FALSE(packed2.empty());
  EXPECT_LT(qpz::test::ReadBytes(packed2).size(), qpz::test::MakeBmp(r).size() / 2);
  ExpectLoadsAs(packed2, r, 16);
}

// A failed load zeroes the three handles but does not touch width and height, so the caller's -7
// and -9 remain. A null request also returns 0.
TEST_F(Bitmaps, MissingFileClearsTheOutputsAndKeepsTheSize) {
  BitmapRequest r = Request(dir_ + "none.bmp");
  EXPECT_EQ(ALoad(&r), 0);
  EXPECT_EQ(r.dc, 0);
  EXPECT_EQ(r.pixels, 0);
  EXPECT_EQ(r.colours, 0);
  EXPECT_EQ(r.width, -7);
  EXPECT_EQ(r.height, -9);
  EXPECT_EQ(ALoad(nullptr), 0);
}

TEST_F(Bitmaps, DamagedFilesNeverLeakOrOverrun) {
  const std::vector<uint8_t> good = qpz::test::MakeBmp(Layout(4, 4, 8, 0, 256, 3));
  // Overwrites bytes in place, so the file keeps its length. The offsets used below are header
  // fields: 18 width, 22 height, 28 depth, 30 compression, 46 colours used.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    return f;
  };
  auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  // `loads` says whether a bitmap is still expected. Cut headers and impossible sizes or depths
  // are refused, while a cut colour table or cut rows still load. The good file has 14 + 40 + 1024
  // + 16 = 1094 bytes, so a cut at 300 falls inside the colour table.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool loads;
  } cases[] = {
      {"empty", {}, false},
      {"file header only", std::vector<uint8_t>(good.begin(), good.begin() + 14), false},
      {"info header cut", std::vector<uint8_t>(good.begin(), good.begin() + 40), false},
      {"colour table cut", std::vector<uint8_t>(good.begin(), good.begin() + 300), true},
      {"rows cut", std::vector<uint8_t>(good.begin(), good.end() - 5), true},
      {"width 0", with(18, le32(0)), false},
      {"negative width", with(18, le32(0xFFFFFFF0u)), false},
      {"height 0", with(22, le32(0)), false},
      {"depth 7", with(28, {7, 0}), false},
      {"depth 0", with(28, {0, 0}), false},
      {"height far beyond the file", with(22, le32(100000)), true},
      {"top-down rows", with(22, le32(0xFFFFFFFCu)), true},
      {"used colours 255 of 256", with(46, le32(255)), true},
      {"used colours huge", with(46, le32(0x7FFFFFFF)), true},
      {"section too large", with(18, le32(1 << 25)), false},
      {"claims compression", with(30, le32(1)), true},
      {"szdd stream cut", std::vector<uint8_t>{'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0, 0xFF, 0xFF, 0, 0,
                                               0xFF, 'B', 'M'},
       false},
      {"szdd bad mode", std::vector<uint8_t>{'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'B', 0, 0, 1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapRequest r = Request(Write("bad.bmp", c.file));
    EXPECT_EQ(ALoad(&r), 0);
    EXPECT_EQ(r.dc != 0, c.loads);
    EXPECT_EQ(r.pixels != 0, c.loads);
    EXPECT_EQ(LoadedBitmapCount(), c.loads ? 1 : 0);
    // Closing within the loop ties a leak to the case that caused it and keeps the expected count
    // at 0 or 1.
    ACloseAll();
    EXPECT_EQ(plat::GraphicsObjectCount(), objects_);
  }
}

TEST_F(Bitmaps, TopDownRowsAreNotRead) {
  // A negative height gives a negative byte count, limited to none.
  BmpLayout s = Layout(4, 2, 24, 0, 0, 6);
  // Set after Layout, which needs a positive height to make the 2 rows of 12 bytes. The file thus
  // holds 24 patterned bytes, and the zeros below show that none were copied.
  s.height = -2;
  BitmapRequest r = Request(Write("td.bmp", qpz::test::MakeBmp(s)));
  ALoad(&r);
  ASSERT_NE(r.pixels, 0);
  EXPECT_EQ(r.height, -2);
  const auto* p = reinterpret_cast<const uint8_t*>(r.pixels);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 24), std::vector<uint8_t>(24, 0));
}

TEST_F(Bitmaps, TwoHundredEntriesThenRefused) {
  const std::string path = Write("t.bmp", qpz::test::MakeBmp(Layout(2, 2, 24, 0, 0, 8)));
  std::vector<intptr_t> dcs;
  for (int i = 0; i < kBitmapTableEntries; ++i) {
    BitmapRequest r = Request(path);
    ALoad(&r);
    ASSERT_NE(r.dc, 0) << i;
    dcs.push_back(r.dc);
  }
  BitmapRequest extra = Request(path);
  // A full table is reported only through the cleared handles; the result is 0 as for a load that
  // worked.
  EXPECT_EQ(ALoad(&extra), 0);
  EXPECT_EQ(extra.dc, 0);
  EXPECT_EQ(extra.pixels, 0);
  EXPECT_EQ(extra.colours, 0);
  EXPECT_EQ(LoadedBitmapCount(), kBitmapTableEntries);
  // Closing one frees its entry for the next load.
  EXPECT_EQ(AClose(dcs[57]), 1);
  // Closing returns 1 for stale and unknown handles too, so the count below is what proves that
  // just one entry was freed.
  EXPECT_EQ(AClose(dcs[57]), 1);  // no longer held: ignored
  EXPECT_EQ(AClose(987654), 1);
  EXPECT_EQ(LoadedBitmapCount(), kBitmapTableEntries - 1);
  ALoad(&extra);
  EXPECT_NE(extra.dc, 0);
  EXPECT_EQ(ACloseAll(), 1);
  EXPECT_EQ(LoadedBitmapCount(), 0);
}

TEST_F(Bitmaps, LongNameIsCutAtTheRecord) {
  BitmapRequest r = Request("");
  // Overwrites the terminator Request left, so the end of the field is the only limit on the name.
  std::memset(r.name, 'x', sizeof r.name);  // no terminating zero at all
  EXPECT_EQ(ALoad(&r), 0);
  EXPECT_EQ(r.dc, 0);
}

TEST_F(Bitmaps, EngineEndClosesAll) {
  BitmapRequest r = Request(Write("e.bmp", qpz::test::MakeBmp(Layout(2, 2, 24, 0, 0, 2))));
  // Only the missing-buffers bit matters here; other status bits do not stop the test.
  ASSERT_EQ(AInit(0) & QPZ_STATUS_BUFFERS_MISSING, 0);
  ALoad(&r);
  ASSERT_NE(r.dc, 0);
  EXPECT_EQ(LoadedBitmapCount(), 1);
  AEnd();
  EXPECT_EQ(LoadedBitmapCount(), 0);
}

}  // namespace
