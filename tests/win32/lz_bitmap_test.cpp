// LZ32 and the bitmap loader against Wine's own: files compressed by
// Debian's mscompress expand to their sources, a damaged header does not
// open, and a loaded bitmap's pixels are those of its file in a GDI section.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/lz_expand.h"
#include "qpz32d5.h"
#include "support/bitmap_fixture.h"
#include "support/wav_fixture.h"
#include "win32/mscompress_run.h"

namespace qpz {
namespace {

std::vector<uint8_t> ReadAllExpanded(const std::string& path, int32_t chunk) {
  std::vector<uint8_t> out;
  const plat::LzHandle h = plat::LzOpen(path.c_str());
  if (h < 0) return {0xDE, 0xAD};
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  int32_t got = 0;
  while ((got = plat::LzRead(h, buffer.data(), chunk)) > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + got);
  plat::LzClose(h);
  return out;
}

TEST(Win32Lz, MscompressFilesExpandToTheirSources) {
  const std::string dir = test::TempDir("w32lz");
  struct Case {
    size_t bytes;
    bool repetitive;
  };
  // Not below a few bytes: mscompress itself writes 0 in place of the data
  // of a one- or two-byte file.
  const Case cases[] = {{16, false}, {100, false}, {4096, true}, {5000, false}, {70000, true}, {70001, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> source = test::PatternBytes(c.bytes, static_cast<uint32_t>(c.bytes));
    if (c.repetitive) {
      for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>("a loop, a loop, a bar"[i % 21]);
    }
    const std::string path = dir + "src" + std::to_string(c.bytes) + ".bin";
    test::WriteBytes(path, source);
    std::string why;
    const std::string packed = test::MscompressUnderWine(path, &why);
    if (packed.empty()) GTEST_SKIP() << why;
    const std::vector<uint8_t> head = test::ReadBytes(packed);
    ASSERT_GE(head.size(), 14u);
    ASSERT_EQ(std::memcmp(head.data(), "SZDD", 4), 0);
    EXPECT_EQ(ReadAllExpanded(packed, 777), source) << c.bytes;
    EXPECT_EQ(ReadAllExpanded(packed, 1), source) << c.bytes;
  }
}

TEST(Win32Lz, ADamagedHeaderDoesNotOpenAndAPlainFileReadsAsItStands) {
  const std::string dir = test::TempDir("w32lzbad");
  const std::string path = dir + "src.bin";
  const std::vector<uint8_t> source = test::PatternBytes(3000, 5);
  test::WriteBytes(path, source);
  EXPECT_EQ(ReadAllExpanded(path, 500), source);  // not compressed
  std::string why;
  const std::string packed = test::MscompressUnderWine(path, &why);
  if (packed.empty()) GTEST_SKIP() << why;
  const std::vector<uint8_t> whole = test::ReadBytes(packed);
  for (size_t cut : {size_t{4}, size_t{8}, size_t{13}}) {
    const std::string shortName = dir + "short" + std::to_string(cut);
    test::WriteBytes(shortName, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    EXPECT_LT(plat::LzOpen(shortName.c_str()), 0) << cut;
  }
  std::vector<uint8_t> otherMode = whole;
  otherMode[8] = 'B';
  const std::string other = dir + "mode";
  test::WriteBytes(other, otherMode);
  EXPECT_LT(plat::LzOpen(other.c_str()), 0);
  EXPECT_LT(plat::LzOpen((dir + "missing").c_str()), 0);
  EXPECT_EQ(plat::LzRead(-1, nullptr, 0), -1);
}

TEST(Win32Bitmaps, ALoadedBitmapHoldsItsFilesPixelsInAGdiSection) {
  const std::string dir = test::TempDir("w32bmp");
  test::BmpLayout layout;
  layout.width = 5;
  layout.height = 3;
  layout.bitCount = 8;
  layout.clrUsed = 4;
  layout.colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  layout.pixels = test::PatternBytes(3 * 8, 9);  // rows of 8 bytes (5 rounded up to words)
  const std::string path = dir + "b.bmp";
  test::WriteBytes(path, test::MakeBmp(layout));
  const int32_t objectsBefore = plat::GraphicsObjectCount();

  BitmapRequest request{};
  std::strcpy(request.name, path.c_str());
  EXPECT_EQ(ALoad(&request), 0);
  ASSERT_NE(request.dc, 0);
  EXPECT_EQ(request.width, 5);
  EXPECT_EQ(request.height, 3);
  ASSERT_NE(request.pixels, 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(request.pixels), layout.pixels.data(), layout.pixels.size()), 0);
  const auto* colours = reinterpret_cast<const uint32_t*>(request.colours);
  EXPECT_EQ(colours[1], 0xFF0000u);
  // GDI's view of the same bitmap: the section selected into the context.
  HDC dc = reinterpret_cast<HDC>(request.dc);
  EXPECT_EQ(::GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  HGDIOBJ selected = ::GetCurrentObject(dc, OBJ_BITMAP);
  DIBSECTION section{};
  ASSERT_EQ(::GetObjectA(selected, sizeof section, &section), static_cast<int>(sizeof section));
  EXPECT_EQ(reinterpret_cast<intptr_t>(section.dsBm.bmBits), request.pixels);
  EXPECT_EQ(section.dsBmih.biWidth, 5);
  EXPECT_EQ(section.dsBmih.biBitCount, 8);
  RGBQUAD table[4] = {};
  HDC probe = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(probe, selected);
  EXPECT_EQ(old, nullptr);  // selected into the loader's context: GDI refuses a second
  ::DeleteDC(probe);
  EXPECT_EQ(::GetDIBColorTable(dc, 0, 4, table), 4u);
  EXPECT_EQ(table[1].rgbRed, 0xFF);
  // The layer refuses to delete a bitmap that is selected, whatever GDI says.
  EXPECT_FALSE(plat::DeleteObject(reinterpret_cast<plat::GfxHandle>(selected)));
  EXPECT_EQ(plat::GraphicsObjectCount(), objectsBefore + 2);

  // The same file compressed loads the same pixels.
  std::string why;
  const std::string packed = test::MscompressUnderWine(path, &why);
  if (!packed.empty()) {
    BitmapRequest again{};
    std::strcpy(again.name, packed.c_str());
    EXPECT_EQ(ALoad(&again), 0);
    ASSERT_NE(again.pixels, 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(again.pixels), layout.pixels.data(), layout.pixels.size()), 0);
    EXPECT_EQ(AClose(again.dc), 1);
  }
  EXPECT_EQ(AClose(request.dc), 1);
  EXPECT_EQ(::GetObjectType(dc), 0u);  // the context is gone, and its bitmap
  EXPECT_EQ(::GetObjectType(selected), 0u);
  EXPECT_EQ(plat::GraphicsObjectCount(), objectsBefore);
  if (packed.empty()) GTEST_SKIP() << why;
}

TEST(Win32Bitmaps, PatternBrushAndCursorAreGdisAndUsers) {
  const int32_t objectsBefore = plat::GraphicsObjectCount();
  const intptr_t brush = Extra();
  ASSERT_NE(brush, 0);
  LOGBRUSH info{};
  ASSERT_EQ(::GetObjectA(reinterpret_cast<HGDIOBJ>(brush), sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.lbStyle, static_cast<UINT>(BS_PATTERN));
  EXPECT_EQ(plat::GraphicsObjectCount(), objectsBefore + 2);  // the brush and its bitmap
  EXPECT_EQ(ExtraAus(), 1);
  EXPECT_EQ(plat::GraphicsObjectCount(), objectsBefore);
  EXPECT_EQ(::GetObjectType(reinterpret_cast<HGDIOBJ>(brush)), 0u);

  HCURSOR before = ::GetCursor();
  ASetCur(0);
  EXPECT_EQ(::GetCursor(), ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32650)));
  ASetCur(1);
  EXPECT_EQ(::GetCursor(), before);
}

}  // namespace
}  // namespace qpz
