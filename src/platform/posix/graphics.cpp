// Graphics objects kept in memory behind a handle table: there is no screen,
// but bitmaps hold real pixel memory, device contexts hold their selection
// and the cursor calls keep the current cursor.
#include "platform/graphics.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/dib_shape.h"

namespace qpz::plat {
namespace {

// Keeps every graphics object in one process-wide table and hands out numeric handles to it. Each
// public call takes the table's mutex, looks its handle up by kind and works on the record before
// letting go, so no call sees another's half-made change. Creating calls build the record and add
// it under a fresh handle. A bitmap and the device context holding it point at each other by
// handle, and selecting or deleting has to keep both sides in step. A count of live objects
// follows creation and deletion; the stock bitmap and the cursors stay outside it.
enum class Kind { kBitmap, kBrush, kDc, kCursor };

struct GfxObject {
  Kind kind = Kind::kBitmap;
  // Bitmaps.
  int32_t width = 0, height = 0, bitCount = 0;
  // Size of one row with its padding; bits holds this many bytes for each row.
  int64_t rowBytes = 0;
  bool section = false;
  std::vector<uint8_t> bits;
  std::vector<uint32_t> colours;
  // The device context holding this bitmap, or 0 when it is free. It mirrors that context's
  // selected field and stays 0 for the stock bitmap, which many contexts share.
  GfxHandle selectedInto = 0;
  // Brushes: the bitmap the pattern came from.
  GfxHandle patternBitmap = 0;
  // Device contexts.
  GfxHandle selected = 0;
  // Cursors.
  int32_t cursorId = 0;
};

struct GfxTable {
  std::mutex mutex;
  std::unordered_map<GfxHandle, GfxObject> objects;
  std::unordered_map<int32_t, GfxHandle> systemCursors;
  GfxHandle next = 0x10000;
  GfxHandle stockBitmap = 0;
  GfxHandle currentCursor = 0;
  int32_t liveCount = 0;  // bitmaps, brushes and device contexts

  // The caller holds the mutex. Pass counted as false for objects that DeleteObject never erases,
  // or liveCount would not come back to zero.
  GfxHandle Add(GfxObject object, bool counted) {
    const GfxHandle h = next;
    next += 4;  // handles are never reused, so a stale one names nothing
    objects.emplace(h, std::move(object));
    if (counted) ++liveCount;
    return h;
  }
  // A handle of another kind gives null just like an unknown one. The pointer is good only while
  // the mutex is held and the object is not erased.
  GfxObject* Find(GfxHandle h, Kind kind) {
    auto it = objects.find(h);
    return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
  }
  // Makes the cursor on first request and remembers it, so one id keeps one handle for the whole
  // process.
  GfxHandle CursorFor(int32_t id) {
    auto it = systemCursors.find(id);
    if (it != systemCursors.end()) return it->second;
    GfxObject c;
    c.kind = Kind::kCursor;
    c.cursorId = id;
    const GfxHandle h = Add(std::move(c), false);
    systemCursors.emplace(id, h);
    return h;
  }
};

// Never destroyed, so that the library's tear-down at process exit still
// finds it.
GfxTable& Table() {
  // Set up once without taking the mutex, since no other thread can reach the table before the
  // initialiser returns. The stock bitmap gets handle 0x10000 and the default cursor 0x10004.
  static GfxTable* table = [] {
    auto* t = new GfxTable;
    GfxObject stock;
    stock.width = stock.height = stock.bitCount = 1;
    stock.rowBytes = 2;
    stock.bits.assign(2, 0);
    t->stockBitmap = t->Add(std::move(stock), false);
    t->currentCursor = t->CursorFor(kDefaultCursorId);
    return t;
  }();
  return *table;
}

bool IsSystemCursorId(int32_t id) {
  static constexpr int32_t kIds[] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                     32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

}  // namespace

// Clears the caller's pixel pointer first, so that it is null on failure.
GfxHandle CreateDibSection(const BitmapInfoHeader* info, void** pixels) {
  if (pixels != nullptr) *pixels = nullptr;
  DibShape shape;
  if (!DibSectionShape(info, &shape)) return 0;
  GfxObject b;
  b.width = info->width;
  b.height = info->height;
  b.bitCount = info->bitCount;
  b.rowBytes = shape.rowBytes;
  b.section = true;
  b.bits.assign(static_cast<size_t>(shape.rowBytes * shape.rows), 0);
  if (shape.colourEntries > 0) {
    // The colour table is read from directly behind the header, four bytes an entry, so the
    // caller's block must extend that far.
    const auto* table = reinterpret_cast<const uint8_t*>(info) + sizeof(BitmapInfoHeader);
    b.colours.resize(shape.colourEntries);
    std::memcpy(b.colours.data(), table, shape.colourEntries * 4);
  }
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  const GfxHandle h = t.Add(std::move(b), true);
  // This pointer outlives the lock. It holds until DeleteObject, because bits is never resized
  // after creation and the map does not move its elements when it grows.
  if (pixels != nullptr) *pixels = t.objects.at(h).bits.data();
  return h;
}

GfxHandle CreateMonoBitmap(int32_t width, int32_t height, const void* bits) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return 0;
  GfxObject b;
  b.width = width;
  b.height = height;
  b.bitCount = 1;
  // Rows are padded to 16 bits: a width of 16 takes 2 bytes, a width of 17 takes (17 + 15) / 16 *
  // 2 = 4. The size limit above keeps the whole bitmap within 4096 * 32768 bytes.
  b.rowBytes = (width + 15) / 16 * 2;
  b.bits.assign(static_cast<size_t>(b.rowBytes * height), 0);
  // Reads rowBytes * height bytes, so the source rows need the same 16-bit padding. Without a
  // source the bitmap stays zeroed.
  if (bits != nullptr) std::memcpy(b.bits.data(), bits, b.bits.size());
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.Add(std::move(b), true);
}

GfxHandle CreatePatternBrush(GfxHandle bitmap) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (t.Find(bitmap, Kind::kBitmap) == nullptr) return 0;
  GfxObject brush;
  brush.kind = Kind::kBrush;
  // Only the handle is stored; the brush has no pixels of its own and does not keep the bitmap
  // from being deleted.
  brush.patternBitmap = bitmap;
  return t.Add(std::move(brush), true);
}

GfxHandle CreateMemoryDc() {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  GfxObject dc;
  dc.kind = Kind::kDc;
  // A new context starts with the stock bitmap, so the first SelectBitmap has a valid handle to
  // return.
  dc.selected = t.stockBitmap;
  return t.Add(std::move(dc), true);
}

GfxHandle SelectBitmap(GfxHandle dc, GfxHandle bitmap) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  GfxObject* d = t.Find(dc, Kind::kDc);
  GfxObject* b = t.Find(bitmap, Kind::kBitmap);
  if (d == nullptr || b == nullptr) return 0;
  // A bitmap may be in one context at a time, except the stock one.
  if (b->selectedInto != 0 && b->selectedInto != dc && bitmap != t.stockBitmap) return 0;
  const GfxHandle previous = d->selected;
  // Release the old bitmap before claiming the new one. When the same bitmap is selected again,
  // the reverse order would leave it marked as free.
  if (GfxObject* p = t.Find(previous, Kind::kBitmap)) p->selectedInto = 0;
  d->selected = bitmap;
  if (bitmap != t.stockBitmap) b->selectedInto = dc;
  return previous;
}

bool DeleteDc(GfxHandle dc) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  GfxObject* d = t.Find(dc, Kind::kDc);
  if (d == nullptr) return false;
  // Frees the bitmap, which DeleteObject refuses while it is still selected.
  if (GfxObject* b = t.Find(d->selected, Kind::kBitmap)) b->selectedInto = 0;
  t.objects.erase(dc);
  --t.liveCount;
  return true;
}

bool DeleteObject(GfxHandle object) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (object == t.stockBitmap) return true;  // stock objects stay
  auto it = t.objects.find(object);
  // Contexts must go through DeleteDc, which also releases their bitmap; cursors are never
  // deleted.
  if (it == t.objects.end() || it->second.kind == Kind::kDc || it->second.kind == Kind::kCursor) return false;
  if (it->second.kind == Kind::kBitmap && it->second.selectedInto != 0) return false;
  t.objects.erase(it);
  --t.liveCount;
  return true;
}

GfxHandle LoadSystemCursor(int32_t id) {
  if (!IsSystemCursorId(id)) return 0;
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.CursorFor(id);
}

GfxHandle SetCursor(GfxHandle cursor) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  const GfxHandle previous = t.currentCursor;
  // As on the desktop, a null cursor hides the pointer; an unknown handle
  // changes nothing.
  if (cursor == 0 || t.Find(cursor, Kind::kCursor) != nullptr) t.currentCursor = cursor;
  return previous;
}

GfxHandle GetCursor() {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.currentCursor;
}

bool GetBitmapDescription(GfxHandle bitmap, BitmapDescription* out) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  GfxObject* b = t.Find(bitmap, Kind::kBitmap);
  if (b == nullptr || out == nullptr) return false;
  out->width = b->width;
  out->height = b->height;
  out->bitCount = b->bitCount;
  out->rowBytes = b->rowBytes;
  // Only bitmaps from CreateDibSection expose their memory; others give null here and are read
  // through GetBitmapBits.
  out->pixels = b->section ? b->bits.data() : nullptr;
  return true;
}

int32_t GetBitmapBits(GfxHandle bitmap, void* out, int32_t bytes) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  const GfxObject* b = t.Find(bitmap, Kind::kBitmap);
  if (b == nullptr || out == nullptr || bytes <= 0) return 0;
  // Copies no more than the bitmap holds: a 17 by 2 mono bitmap has 8 bytes, so a request for 100
  // returns 8.
  const size_t n = std::min(b->bits.size(), static_cast<size_t>(bytes));
  std::memcpy(out, b->bits.data(), n);
  return static_cast<int32_t>(n);
}

GfxHandle GetBrushBitmap(GfxHandle brush) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  const GfxObject* b = t.Find(brush, Kind::kBrush);
  return b != nullptr ? b->patternBitmap : 0;
}

GfxHandle GetSelectedBitmap(GfxHandle dc) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  const GfxObject* d = t.Find(dc, Kind::kDc);
  return d != nullptr ? d->selected : 0;
}

int32_t GraphicsObjectCount() {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.liveCount;
}

}  // namespace qpz::plat
