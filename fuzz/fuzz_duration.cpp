// The duration queries on arbitrary files: by name, and on an open file at
// an offset and with a length taken from the input's first bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qpz32d5.h"

namespace {
const std::string& Path() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qpz-fuzz-duration-" + std::to_string(::getpid()) + ".wav";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t offset = 0, length = 0;
  if (size >= 8) {
    std::memcpy(&offset, data, 4);
    std::memcpy(&length, data + 4, 4);
    offset &= 0x3FF;  // within reach of the file
  }
  const int fd = ::open(Path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const int32_t byName = AWaveDauer(Path().c_str());
  if (size < 270 && byName != 0) std::abort();  // fewer than 270 bytes: unusable
  BWaveDauer(fd, offset, length);
  BWaveDauer(fd, -offset - 1, length);
  ::close(fd);
  return 0;
}
