// Little-endian field access on byte images of sample files. Loads go
// through memcpy so that odd offsets are fine.
#pragma once
#include <cstdint>
#include <cstring>

namespace qpz {

inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadLeS32(const uint8_t* p) { return static_cast<int32_t>(LoadLe32(p)); }
inline int16_t LoadLeS16(const uint8_t* p) { return static_cast<int16_t>(LoadLe16(p)); }

inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Narrows a 64-bit length into the 32-bit signed range.
inline int32_t SaturateToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A mixed sample narrowed to 16 bits: the full range -32 768 ... 32 767.
inline int16_t SaturateToInt16(int64_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// The same, limited to +-32 767, as the drum, player and render paths limit
// their sums (the two limits are symmetric, so a sign flip cannot overflow).
inline int16_t SaturateSymmetric16(int64_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32767 ? -32767 : v);
}

}  // namespace qpz
