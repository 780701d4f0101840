// What both graphics backends check of a device-independent bitmap section
// before they make one.
#pragma once
#include <cstdint>

#include "platform/graphics.h"

namespace qpz::plat {

struct DibShape {
  int64_t rowBytes = 0;
  int64_t rows = 0;              // |height|
  uint32_t colourEntries = 0;    // entries of the colour table read (0 above 8 bits)
};

// False unless `info` describes an uncompressed section of 1, 4, 8, 16, 24
// or 32 bits with a positive width and a non-zero height, of at most 64 MiB
// (a 4096 x 4096 bitmap of 32 bits). The colour table has clrUsed entries
// when that is 1 ... 2^bits, else 2^bits.
bool DibSectionShape(const BitmapInfoHeader* info, DibShape* shape);

}  // namespace qpz::plat
