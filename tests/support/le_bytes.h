// Little-endian fields appended to a byte image, for the files tests and
// seed writers make.
#pragma once
#include <cstdint>
#include <vector>

namespace qpz::test {

inline void PutLe(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& b, uint32_t v) { PutLe(b, v, 2); }
inline void Put32(std::vector<uint8_t>& b, uint32_t v) { PutLe(b, v, 4); }
// 16-bit samples as the raw little-endian bytes of a headerless file.
inline std::vector<uint8_t> Le16Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b;
  b.reserve(samples.size() * 2);
  for (const int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  return b;
}
// A four-character chunk identifier such as "RIFF".
inline void PutTag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace qpz::test
