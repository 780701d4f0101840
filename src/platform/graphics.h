// The graphics service: device-independent bitmap sections, memory device
// contexts, monochrome bitmaps, pattern brushes and cursors, each known to
// its user by a handle (0 = none).
#pragma once
#include <cstdint>

namespace qpz::plat {

using GfxHandle = intptr_t;

// The 40-byte bitmap information header of the bitmap file format.
#pragma pack(push, 1)
struct BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // positive = bottom-up rows
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;  // 0 = uncompressed RGB
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

constexpr int32_t kMaxColourEntries = 256;
constexpr int32_t kDefaultCursorId = 32512;   // the standard arrow
constexpr int32_t kAppStartingCursorId = 32650;  // arrow with hourglass

// Bytes of one pixel row of a device-independent bitmap: width × bits
// rounded up to whole 32-bit words (negative for a negative width).
constexpr int64_t DibRowBytes(int32_t width, int32_t bitCount) {
  return (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4;
}

// Creates a device-independent bitmap section from `info` and the colour
// table right behind it (RGB quads; at most 2^bits entries and never more
// than kMaxColourEntries are read, whatever the header's size field says).
// Only uncompressed sections of 1, 4, 8, 16, 24 or 32 bits with a non-zero
// width and height are made. The zero-filled pixel memory of rows × |height|
// bytes is stored in *pixels and stays put until the bitmap is deleted.
GfxHandle CreateDibSection(const BitmapInfoHeader* info, void** pixels);
// A monochrome bitmap; `bits` holds rows of width bits padded to 16-bit words.
GfxHandle CreateMonoBitmap(int32_t width, int32_t height, const void* bits);
// A brush that paints with the bitmap's pattern; brush and bitmap are
// deleted separately.
GfxHandle CreatePatternBrush(GfxHandle bitmap);
// A memory device context compatible with the screen.
GfxHandle CreateMemoryDc();
// Selects a bitmap into a device context; returns the bitmap it replaces
// (a stock one-pixel bitmap in a fresh context), 0 on failure.
GfxHandle SelectBitmap(GfxHandle dc, GfxHandle bitmap);
bool DeleteDc(GfxHandle dc);
// Deletes a bitmap or brush. A bitmap still selected into a device context
// is not deleted (false).
bool DeleteObject(GfxHandle object);

// One of the system's shared cursors by its identifier, 0 if unknown.
GfxHandle LoadSystemCursor(int32_t id);
// Makes a cursor current; returns the one that was.
GfxHandle SetCursor(GfxHandle cursor);
GfxHandle GetCursor();

// Inquiries.
struct BitmapDescription {
  int32_t width = 0, height = 0;
  int32_t bitCount = 0;
  int64_t rowBytes = 0;
  void* pixels = nullptr;  // section memory; null for a plain monochrome bitmap
};
bool GetBitmapDescription(GfxHandle bitmap, BitmapDescription* out);
// Copies up to `bytes` of a bitmap's rows; returns the count copied.
int32_t GetBitmapBits(GfxHandle bitmap, void* out, int32_t bytes);
// The bitmap a pattern brush was made from.
GfxHandle GetBrushBitmap(GfxHandle brush);
GfxHandle GetSelectedBitmap(GfxHandle dc);
// Number of live graphics objects (bitmaps, brushes, device contexts) made
// by this process.
int32_t GraphicsObjectCount();

}  // namespace qpz::plat
