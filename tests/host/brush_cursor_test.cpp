// The pattern brush and the wait cursor.
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics.h"
#include "qpz32d5.h"
#include "support/tool_run.h"

using namespace qpz;

namespace {

TEST(PatternBrush, CheckerboardOnceUntilDropped) {
  ExtraAus();
  const int32_t objects = plat::GraphicsObjectCount();
  const intptr_t brush = Extra();
  ASSERT_NE(brush, 0);
  EXPECT_EQ(Extra(), 0);  // exists already
  EXPECT_EQ(plat::GraphicsObjectCount(), objects + 2);  // brush and its bitmap

  const plat::GfxHandle bitmap = plat::GetBrushBitmap(brush);
  plat::BitmapDescription d;
  ASSERT_TRUE(plat::GetBitmapDescription(bitmap, &d));
  EXPECT_EQ(d.width, 8);
  EXPECT_EQ(d.height, 8);
  EXPECT_EQ(d.bitCount, 1);
  std::vector<uint8_t> bits(16);
  ASSERT_EQ(plat::GetBitmapBits(bitmap, bits.data(), 16), 16);
  for (int row = 0; row < 8; ++row) {
    const uint8_t expected = row % 2 == 0 ? 0xAA : 0x55;
    EXPECT_EQ(bits[2 * row], expected) << row;
    // Bits 8-15 of a row lie past the 8-pixel width: Windows' GDI keeps
    // them as 0.
    if (!qpz::test::kWindows) {
      EXPECT_EQ(bits[2 * row + 1], expected) << row;
    }
  }

  EXPECT_EQ(ExtraAus(), 1);
  EXPECT_EQ(plat::GraphicsObjectCount(), objects);
  EXPECT_EQ(plat::GetBrushBitmap(brush), 0);  // gone
  EXPECT_EQ(ExtraAus(), 1);                   // nothing to drop
  const intptr_t again = Extra();
  EXPECT_NE(again, 0);
  EXPECT_NE(again, brush);
  ExtraAus();
}

TEST(WaitCursor, ShowsOnceAndRestoresTheFirstSaved) {
  ASetCur(1);
  const plat::GfxHandle before = plat::GetCursor();
  const plat::GfxHandle wait = plat::LoadSystemCursor(plat::kAppStartingCursorId);
  ASSERT_NE(wait, 0);
  ASSERT_NE(before, wait);

  EXPECT_EQ(ASetCur(0), 1);
  EXPECT_EQ(plat::GetCursor(), wait);
  EXPECT_EQ(ASetCur(0), 1);  // still shown: the saved cursor stays the first one
  EXPECT_EQ(ASetCur(1), 1);
  EXPECT_EQ(plat::GetCursor(), before);

  // Restoring without a wait cursor shown changes nothing.
  const plat::GfxHandle cross = plat::LoadSystemCursor(32515);
  plat::SetCursor(cross);
  EXPECT_EQ(ASetCur(1), 1);
  EXPECT_EQ(plat::GetCursor(), cross);
  EXPECT_EQ(ASetCur(7), 1);
  EXPECT_EQ(plat::GetCursor(), cross);
  plat::SetCursor(before);
}

}  // namespace
