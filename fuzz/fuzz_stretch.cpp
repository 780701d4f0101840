// Fuzzes the stretcher with arbitrary input files (headers, stored tables,
// segment files): every call returns 0 with an output of the planned size,
// or -1 with no output, and no scratch file stays behind.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "stretch/sample_stretcher.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    std::string d = std::filesystem::temp_directory_path() / ("qpz-fuzz-stretch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d + "/";
  }();
  return dir;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

// Byte 0 chooses the ratio; in the fixed-ratio mode byte 1 gives how many of
// the following bytes form the segment file, and bit 7 of byte 0 its name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const float kRatios[] = {1.0f, 1.5f, 0.5f, 2.0f, 0.25f, 3.7f, 0.0f, -1.0f};
  const float ratio = kRatios[data[0] & 7];
  const bool fixed = !(ratio > 0.1f);
  const std::string in = Dir() + "in.wav";
  const std::string out = Dir() + "out.wav";
  const std::string seg = Dir() + ((data[0] & 0x80) ? "hold.seg" : "bass.seg");
  size_t segBytes = fixed ? std::min<size_t>(data[1], size - 2) : 0;
  Write(seg, data + 2, segBytes);
  Write(in, data + 2 + segBytes, size - 2 - segBytes);

  static qpz::stretch::SampleStretcher stretcher;
  const int32_t result = stretcher.Run(in.c_str(), out.c_str(), ratio, seg.c_str());
  std::error_code ec;
  const bool written = std::filesystem::exists(out, ec);
  if (result != 0 && result != -1) std::abort();
  if (result == -1 && written) std::abort();
  if (result == 0) {
    if (!written) std::abort();
    const auto bytes = std::filesystem::file_size(out, ec);
    if (bytes != static_cast<uintmax_t>(stretcher.dataOffset()) + stretcher.outputDataBytes()) std::abort();
  }
  for (const char* ext : {".flt", ".env1", ".env2"}) {
    if (std::filesystem::exists(Dir() + "in" + ext, ec)) std::abort();
  }
  std::filesystem::remove(out, ec);
  return 0;
}
