#include "host/brush_cursor.h"

#include "platform/graphics.h"

namespace qpz {
namespace {

struct PatternBrush {
  plat::GfxHandle brush;
  plat::GfxHandle bitmap;
  int32_t exists;
};
PatternBrush gBrush;

struct WaitCursorSaved {
  plat::GfxHandle wait;      // non-zero while the wait cursor is shown
  plat::GfxHandle previous;  // the cursor to go back to
};
WaitCursorSaved gCursor;

}  // namespace

intptr_t MakePatternBrush() {
  if (gBrush.exists) return 0;
  // A one-pixel checkerboard: rows of 16-bit words, alternately 0xAAAA and 0x5555.
  uint16_t rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = (i % 2 == 0) ? 0xAAAA : 0x5555;
  const plat::GfxHandle bitmap = plat::CreateMonoBitmap(8, 8, rows);
  const plat::GfxHandle brush = bitmap != 0 ? plat::CreatePatternBrush(bitmap) : 0;
  if (brush == 0) {
    if (bitmap != 0) plat::DeleteObject(bitmap);
    return 0;
  }
  gBrush = PatternBrush{brush, bitmap, 1};
  return brush;
}

int32_t DropPatternBrush() {
  if (gBrush.exists) {
    plat::DeleteObject(gBrush.brush);
    plat::DeleteObject(gBrush.bitmap);
    gBrush = PatternBrush{};
  }
  return 1;
}

int32_t SetWaitCursor(int32_t restore) {
  if (restore == 0) {
    if (gCursor.wait == 0) {
      const plat::GfxHandle wait = plat::LoadSystemCursor(plat::kAppStartingCursorId);
      if (wait != 0) gCursor = WaitCursorSaved{wait, plat::SetCursor(wait)};
    }
  } else if (gCursor.wait != 0) {
    plat::SetCursor(gCursor.previous);
    gCursor = WaitCursorSaved{};
  }
  return 1;
}

}  // namespace qpz
