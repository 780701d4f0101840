// AWelle on arbitrary files with a column count from the input's first two
// bytes: the result array is exactly 2 x columns long (the sanitizer catches
// a write past it), and every column is a true (min, max) or the empty pair.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qpz32d5.h"

namespace {
const std::string& Path() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qpz-fuzz-waveform-" + std::to_string(::getpid()) + ".raw";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t columns = static_cast<int32_t>((data[0] | (data[1] << 8)) % 600) - 20;
  std::FILE* f = std::fopen(Path().c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 2 && std::fwrite(data + 2, 1, size - 2, f) != size - 2) std::abort();
  std::fclose(f);
  std::vector<int16_t> result(columns > 0 ? static_cast<size_t>(2 * columns) : 0);
  if (AWelle(Path().c_str(), columns, result.empty() ? nullptr : result.data()) != 0) std::abort();
  for (size_t i = 0; i + 1 < result.size(); i += 2) {
    const bool empty = result[i] == 32760 && result[i + 1] == -32760;
    if (!empty && result[i] > result[i + 1]) std::abort();
  }
  return 0;
}
