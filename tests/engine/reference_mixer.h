// The mixing of one track chunk written plainly from the rules, byte by
// byte, with the ring's slack, the 64-byte fold-back of the compressed mixer
// and the slack add-back of the sample kernel. The engine's kernels are
// compared against it.
#pragma once
#include <cstdint>
#include <vector>

namespace qpz::test {

struct RefTrack {
  int32_t mixPos = 0;
  int32_t chunkLen = 0;
  int32_t readPos = 0;    // offsets into `source`
  int32_t sourceEnd = 0;
  int32_t format = 0;
  int16_t pan = 0;
  int32_t trackVolume = 65536;
  int32_t eventVolume = 256;
  int16_t acc = 0;
  int16_t firstPending = 0;
  std::vector<int16_t> dictRight = std::vector<int16_t>(4050, 0);
  std::vector<int16_t> dictLeft = std::vector<int16_t>(4050, 0);
  int32_t produced = 0;
};

// ring: ringBytes + 468 bytes (the slack behind the ring, zero).
void RefMixTrack(RefTrack& t, std::vector<uint8_t>& ring, int32_t ringBytes, const std::vector<uint8_t>& source,
                 const std::vector<int16_t>& decodeSteps);
// Entry 0 = five zero steps and the end marker.
void RefPresetDict(std::vector<int16_t>& dict);

}  // namespace qpz::test
