/*
 * Checks a bitmap header and turns it into row size, row count and colour table length; a refused
 * header leaves *shape untouched.
 */
#include "platform/dib_shape.h"

namespace qpz::plat {
namespace {
// The largest section the graphics service makes.
constexpr int64_t kMaxSectionBytes = 64ll << 20;
}  // namespace

bool DibSectionShape(const BitmapInfoHeader* info, DibShape* shape) {
  if (info == nullptr || info->compression != 0 || info->width <= 0 || info->height == 0) return false;
  const int32_t bitCount = info->bitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
    return false;
  }
  const int64_t rowBytes = DibRowBytes(info->width, bitCount);
  // Widened before negating, because INT32_MIN has no positive int32_t counterpart.
  const int64_t rows = info->height < 0 ? -static_cast<int64_t>(info->height) : info->height;
  // Dividing avoids a product that could overflow: 4096 pixels of 32 bits give 16384 bytes a row,
  // so 4096 rows pass and 4097 fail.
  if (rowBytes > kMaxSectionBytes || rows > kMaxSectionBytes / rowBytes) return false;
  shape->rowBytes = rowBytes;
  shape->rows = rows;
  shape->colourEntries = 0;
  if (bitCount <= 8) {
    const uint32_t full = 1u << bitCount;
    shape->colourEntries = info->clrUsed >= 1 && info->clrUsed <= full ? info->clrUsed : full;
  }
  return true;
}

}  // namespace qpz::plat
