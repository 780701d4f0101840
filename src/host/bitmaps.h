// The host's bitmaps: bitmap files (plain or "SZDD"-compressed) loaded into
// device-independent bitmaps, each selected into its own memory device
// context, in a table of 200 entries.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/graphics.h"
#include "qpz32d5.h"

namespace qpz {

// One loaded bitmap. Header and colour table lie back to back, so together
// they form a bitmap information record.
struct BitmapSlot {
  plat::GfxHandle bitmap = 0;
  plat::GfxHandle dc = 0;
  void* pixels = nullptr;
  plat::BitmapInfoHeader header{};
  uint32_t colours[plat::kMaxColourEntries]{};
};
static_assert(offsetof(BitmapSlot, colours) == offsetof(BitmapSlot, header) + sizeof(plat::BitmapInfoHeader));

constexpr int kBitmapTableEntries = 200;
constexpr int32_t kBitmapTableMarker = 1234;
constexpr int64_t kMaxBitmapPixelBytes = 9000000;

// Bytes of colour table the loader reads for a header.
int32_t ColourTableBytes(const plat::BitmapInfoHeader& header);

int32_t LoadBitmap(BitmapRequest* request);  // ALoad
int32_t CloseBitmap(intptr_t dc);            // AClose
int32_t CloseAllBitmaps();                   // ACloseAll, also run by AEnd
// Entries of the table in use.
int32_t LoadedBitmapCount();

}  // namespace qpz
