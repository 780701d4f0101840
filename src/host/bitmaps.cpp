#include "host/bitmaps.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/lz_expand.h"

namespace qpz {
namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kNameChars = sizeof(BitmapRequest::name) - 1;

// Plain pointers only, so that the table needs no destruction at process
// exit (the library's tear-down may still run then).
struct BitmapTable {
  int32_t marker;
  BitmapSlot* entries[kBitmapTableEntries];
};
BitmapTable gTable;

// Reads until `bytes` are in or the file ends; returns the count.
int64_t ReadFully(plat::LzHandle file, void* buffer, int64_t bytes) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < bytes) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(bytes - done, 1 << 20));
    const int32_t got = plat::LzRead(file, out + done, want);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// Deletes what a slot holds: the device context first, since a bitmap still
// selected into one cannot be deleted.
void ReleaseSlot(BitmapSlot* slot) {
  if (slot == nullptr) return;
  if (slot->dc != 0) plat::DeleteDc(slot->dc);
  if (slot->bitmap != 0) plat::DeleteObject(slot->bitmap);
  delete slot;
}

// Headers, colour table and pixel rows from the file into the slot, with a
// bitmap section made in between. False when the file is too short for its
// headers or the bitmap cannot be made.
bool ReadBitmap(plat::LzHandle file, BitmapSlot& slot) {
  uint8_t fileHeader[kFileHeaderBytes];
  if (ReadFully(file, fileHeader, sizeof fileHeader) != static_cast<int64_t>(sizeof fileHeader)) return false;
  if (ReadFully(file, &slot.header, sizeof slot.header) != static_cast<int64_t>(sizeof slot.header)) return false;
  // A short colour table keeps the zeros of the rest.
  ReadFully(file, slot.colours, ColourTableBytes(slot.header));
  slot.header.compression = 0;
  slot.bitmap = plat::CreateDibSection(&slot.header, &slot.pixels);
  if (slot.bitmap == 0 || slot.pixels == nullptr) return false;
  // The rows the header promises, up to the loader's limit and never past
  // the section's memory; a file that ends early leaves the rest blank.
  const int64_t row = plat::DibRowBytes(slot.header.width, slot.header.bitCount);
  const int64_t rows = slot.header.height;
  const int64_t promised = rows > 0 ? row * rows : 0;
  ReadFully(file, slot.pixels, std::min(promised, kMaxBitmapPixelBytes));
  return true;
}

}  // namespace

int32_t ColourTableBytes(const plat::BitmapInfoHeader& header) {
  const uint32_t used = header.clrUsed;
  if (used >= 1 && used <= 255) return static_cast<int32_t>(4 * used);
  const int bits = header.bitCount;
  if (bits == 1 || bits == 4 || bits == 8) return 4 << bits;
  return 0;
}

int32_t LoadBitmap(BitmapRequest* request) {
  if (request == nullptr) return 0;
  request->dc = 0;
  request->pixels = 0;
  request->colours = 0;
  if (gTable.marker != kBitmapTableMarker) {
    std::fill(std::begin(gTable.entries), std::end(gTable.entries), nullptr);
    gTable.marker = kBitmapTableMarker;
  }
  char name[kNameChars + 1];
  const size_t length = strnlen(request->name, kNameChars);
  std::memcpy(name, request->name, length);
  name[length] = '\0';

  const plat::LzHandle file = plat::LzOpen(name);
  if (file < 0) return 0;
  BitmapSlot** entry = std::find(std::begin(gTable.entries), std::end(gTable.entries), nullptr);
  if (entry == std::end(gTable.entries)) {  // all entries taken: refused
    plat::LzClose(file);
    return 0;
  }
  BitmapSlot* slot = nullptr;
  bool ok = false;
  try {
    slot = new BitmapSlot;
    ok = ReadBitmap(file, *slot);
    plat::LzClose(file);
    if (ok) {
      slot->dc = plat::CreateMemoryDc();
      ok = slot->dc != 0 && plat::SelectBitmap(slot->dc, slot->bitmap) != 0;
    }
  } catch (...) {
    plat::LzClose(file);  // does nothing when already closed
    ok = false;
  }
  if (!ok) {
    ReleaseSlot(slot);
    return 0;
  }
  *entry = slot;
  request->dc = slot->dc;
  request->pixels = reinterpret_cast<intptr_t>(slot->pixels);
  request->colours = reinterpret_cast<intptr_t>(slot->colours);
  request->width = slot->header.width;
  request->height = slot->header.height;
  return 0;
}

int32_t CloseBitmap(intptr_t dc) {
  if (dc == 0) return 1;
  for (BitmapSlot*& entry : gTable.entries) {
    if (entry != nullptr && entry->dc == dc) {
      ReleaseSlot(entry);
      entry = nullptr;
      break;
    }
  }
  return 1;
}

int32_t CloseAllBitmaps() {
  for (BitmapSlot*& entry : gTable.entries) {
    ReleaseSlot(entry);
    entry = nullptr;
  }
  return 1;
}

int32_t LoadedBitmapCount() {
  return static_cast<int32_t>(std::count_if(std::begin(gTable.entries), std::end(gTable.entries),
                                            [](const BitmapSlot* s) { return s != nullptr; }));
}

}  // namespace qpz
