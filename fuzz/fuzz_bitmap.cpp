// Fuzzes the bitmap loader with whole files, plain or "SZDD": every load must
// stay inside its buffers, hand out memory of the size the bitmap says, and
// leave no entry or graphics object behind once closed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "host/bitmaps.h"
#include "platform/graphics.h"
#include "qpz32d5.h"

namespace {

const std::string& InputPath() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("qpz-fuzz-bitmap-" + std::to_string(std::random_device{}()) + ".bmp"))
                                      .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const int32_t objects = qpz::plat::GraphicsObjectCount();
  BitmapRequest r{};
  std::strncpy(r.name, path.c_str(), sizeof r.name - 1);
  ALoad(&r);
  if (r.dc != 0) {
    qpz::plat::BitmapDescription d;
    if (!qpz::plat::GetBitmapDescription(qpz::plat::GetSelectedBitmap(r.dc), &d)) std::abort();
    if (d.pixels != reinterpret_cast<void*>(r.pixels) || d.width != r.width || d.height != r.height) std::abort();
    // Touch both ends of the pixel memory and of the colour table.
    const int64_t rows = r.height < 0 ? -int64_t{r.height} : r.height;
    volatile const uint8_t* p = reinterpret_cast<const uint8_t*>(r.pixels);
    volatile const uint8_t* c = reinterpret_cast<const uint8_t*>(r.colours);
    (void)(p[0] + p[d.rowBytes * rows - 1] + c[0] + c[1023]);
  }
  ACloseAll();
  if (qpz::LoadedBitmapCount() != 0 || qpz::plat::GraphicsObjectCount() != objects) std::abort();
  return 0;
}
