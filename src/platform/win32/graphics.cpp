// Graphics objects over GDI and the window manager's cursors. The layer
// keeps its own record of what it made: which bitmap each device context
// holds selected and how many objects live. GDI's own answers cannot be
// relied on for that: Wine's DeleteObject of a selected bitmap says TRUE
// and deletes it later, and its GetGuiResources counts nothing.
#include "platform/graphics.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/dib_shape.h"

namespace qpz::plat {
namespace {

enum class Kind { kBitmap, kBrush, kDc };

struct GfxRecord {
  Kind kind = Kind::kBitmap;
  GfxHandle selectedInto = 0;   // bitmaps: the device context holding it
  GfxHandle patternBitmap = 0;  // brushes: the bitmap of the pattern
  GfxHandle selected = 0;       // device contexts: the bitmap selected now
  GfxHandle stockBitmap = 0;    // device contexts: the one it was made with
};

struct GfxTable {
  std::mutex mutex;
  std::unordered_map<GfxHandle, GfxRecord> objects;

  GfxRecord* Find(GfxHandle h, Kind kind) {
    auto it = objects.find(h);
    return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
  }
  bool IsStockBitmap(GfxHandle h) const {
    return std::any_of(objects.begin(), objects.end(),
                       [h](const auto& entry) { return entry.second.kind == Kind::kDc && entry.second.stockBitmap == h; });
  }
};

// Never destroyed, so that the library's tear-down at its detach still
// finds it.
GfxTable& Table() {
  static auto* table = new GfxTable;
  return *table;
}

GfxHandle AsGfx(HGDIOBJ h) { return reinterpret_cast<GfxHandle>(h); }
HGDIOBJ AsGdi(GfxHandle h) { return reinterpret_cast<HGDIOBJ>(h); }

bool IsSystemCursorId(int32_t id) {
  static constexpr int32_t kIds[] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                     32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// The header and colour table as GDI takes them, copied from the caller's so
// that no more of it is read than the bit depth allows.
struct SectionInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[kMaxColourEntries];
};

}  // namespace

GfxHandle CreateDibSection(const BitmapInfoHeader* info, void** pixels) {
  if (pixels != nullptr) *pixels = nullptr;
  DibShape shape;
  if (!DibSectionShape(info, &shape)) return 0;
  SectionInfo section{};
  section.header.biSize = sizeof(BITMAPINFOHEADER);
  section.header.biWidth = info->width;
  section.header.biHeight = info->height;
  section.header.biPlanes = 1;
  section.header.biBitCount = info->bitCount;
  section.header.biCompression = BI_RGB;
  section.header.biClrUsed = shape.colourEntries;
  std::memcpy(section.colours, reinterpret_cast<const uint8_t*>(info) + sizeof(BitmapInfoHeader),
              shape.colourEntries * 4);
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&section), DIB_RGB_COLORS, &bits,
                                      nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    return 0;
  }
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.objects[AsGfx(bitmap)] = GfxRecord{};
  if (pixels != nullptr) *pixels = bits;
  return AsGfx(bitmap);
}

GfxHandle CreateMonoBitmap(int32_t width, int32_t height, const void* bits) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return 0;
  HBITMAP bitmap = ::CreateBitmap(width, height, 1, 1, bits);
  if (bitmap == nullptr) return 0;
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.objects[AsGfx(bitmap)] = GfxRecord{};
  return AsGfx(bitmap);
}

GfxHandle CreatePatternBrush(GfxHandle bitmap) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (t.Find(bitmap, Kind::kBitmap) == nullptr) return 0;
  HBRUSH brush = ::CreatePatternBrush(static_cast<HBITMAP>(AsGdi(bitmap)));
  if (brush == nullptr) return 0;
  GfxRecord record;
  record.kind = Kind::kBrush;
  record.patternBitmap = bitmap;
  t.objects[AsGfx(brush)] = record;
  return AsGfx(brush);
}

GfxHandle CreateMemoryDc() {
  HDC dc = ::CreateCompatibleDC(nullptr);
  if (dc == nullptr) return 0;
  GfxRecord record;
  record.kind = Kind::kDc;
  record.stockBitmap = AsGfx(::GetCurrentObject(dc, OBJ_BITMAP));
  record.selected = record.stockBitmap;
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.objects[AsGfx(dc)] = record;
  return AsGfx(dc);
}

GfxHandle SelectBitmap(GfxHandle dc, GfxHandle bitmap) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  GfxRecord* d = t.Find(dc, Kind::kDc);
  if (d == nullptr) return 0;
  const bool stock = bitmap == d->stockBitmap;
  GfxRecord* b = stock ? nullptr : t.Find(bitmap, Kind::kBitmap);
  if (!stock && b == nullptr) return 0;
  // A bitmap is selected into one device context at a time.
  if (b != nullptr && b->selectedInto != 0 && b->selectedInto != dc) return 0;
  HGDIOBJ previous = ::SelectObject(static_cast<HDC>(AsGdi(dc)), AsGdi(bitmap));
  if (previous == nullptr || previous == HGDI_ERROR) return 0;
  if (GfxRecord* p = t.Find(d->selected, Kind::kBitmap)) p->selectedInto = 0;
  d->selected = bitmap;
  if (b != nullptr) b->selectedInto = dc;
  return AsGfx(previous);
}

bool DeleteDc(GfxHandle dc) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  GfxRecord* d = t.Find(dc, Kind::kDc);
  if (d == nullptr) return false;
  if (GfxRecord* b = t.Find(d->selected, Kind::kBitmap)) b->selectedInto = 0;
  t.objects.erase(dc);
  return ::DeleteDC(static_cast<HDC>(AsGdi(dc))) != 0;
}

bool DeleteObject(GfxHandle object) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (t.IsStockBitmap(object)) return true;  // stock objects stay
  auto it = t.objects.find(object);
  if (it == t.objects.end() || it->second.kind == Kind::kDc) return false;
  if (it->second.kind == Kind::kBitmap && it->second.selectedInto != 0) return false;
  t.objects.erase(it);
  return ::DeleteObject(AsGdi(object)) != 0;
}

GfxHandle LoadSystemCursor(int32_t id) {
  if (!IsSystemCursorId(id)) return 0;
  return reinterpret_cast<GfxHandle>(::LoadCursorA(nullptr, MAKEINTRESOURCEA(id)));
}

GfxHandle SetCursor(GfxHandle cursor) {
  return reinterpret_cast<GfxHandle>(::SetCursor(reinterpret_cast<HCURSOR>(cursor)));
}

GfxHandle GetCursor() { return reinterpret_cast<GfxHandle>(::GetCursor()); }

bool GetBitmapDescription(GfxHandle bitmap, BitmapDescription* out) {
  {
    GfxTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (out == nullptr || t.Find(bitmap, Kind::kBitmap) == nullptr) return false;
  }
  DIBSECTION section{};
  const int n = ::GetObjectA(AsGdi(bitmap), sizeof section, &section);
  if (n == sizeof section) {
    out->width = section.dsBmih.biWidth;
    out->height = section.dsBmih.biHeight;
    out->bitCount = section.dsBmih.biBitCount;
    out->rowBytes = DibRowBytes(out->width, out->bitCount);
    out->pixels = section.dsBm.bmBits;
    return true;
  }
  BITMAP plain{};
  if (::GetObjectA(AsGdi(bitmap), sizeof plain, &plain) != sizeof plain) return false;
  out->width = plain.bmWidth;
  out->height = plain.bmHeight;
  out->bitCount = plain.bmBitsPixel * plain.bmPlanes;
  out->rowBytes = plain.bmWidthBytes;
  out->pixels = nullptr;
  return true;
}

int32_t GetBitmapBits(GfxHandle bitmap, void* out, int32_t bytes) {
  {
    GfxTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (t.Find(bitmap, Kind::kBitmap) == nullptr || out == nullptr || bytes <= 0) return 0;
  }
  const LONG n = ::GetBitmapBits(static_cast<HBITMAP>(AsGdi(bitmap)), bytes, out);
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

namespace {
// One field of a recorded object of that kind, 0 when there is none.
GfxHandle RecordedField(GfxHandle h, Kind kind, GfxHandle GfxRecord::*field) {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  const GfxRecord* r = t.Find(h, kind);
  return r != nullptr ? r->*field : 0;
}
}  // namespace

GfxHandle GetBrushBitmap(GfxHandle brush) { return RecordedField(brush, Kind::kBrush, &GfxRecord::patternBitmap); }

GfxHandle GetSelectedBitmap(GfxHandle dc) { return RecordedField(dc, Kind::kDc, &GfxRecord::selected); }

int32_t GraphicsObjectCount() {
  GfxTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return static_cast<int32_t>(t.objects.size());
}

}  // namespace qpz::plat
