// The "SZDD" compressed file format: a 14-byte header followed by an LZSS
// stream over a 4096-byte window. This is the decoder the LZ expansion
// service uses where the system offers none.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qpz::plat {

constexpr size_t kSzddHeaderBytes = 14;

struct SzddHeader {
  uint8_t missingChar = 0;       // the last character of the original name
  uint32_t expandedBytes = 0;    // length of the original file
};

// True when `bytes` (at least kSzddHeaderBytes of them) start with the
// "SZDD" signature 88 F0 27 33 and the compression mode 'A'.
bool ParseSzddHeader(const uint8_t* bytes, size_t count, SzddHeader* header);

// Expands the stream that follows the header, piece by piece: the caller
// feeds the compressed bytes in any slicing and collects the output in any
// sizes. The stream ends at the header's length or when the input ends.
class SzddDecoder {
 public:
  explicit SzddDecoder(uint32_t expandedBytes);

  // Takes compressed bytes from `in` and writes at most `outCap` bytes to
  // `out`. Returns the bytes written; `*consumed` is set to the input bytes
  // taken. Stops when the output is full, the input is used up or the
  // expanded length is reached.
  size_t Decode(const uint8_t* in, size_t inLen, size_t* consumed, uint8_t* out, size_t outCap);

  // Bytes still to come by the header's length.
  uint32_t Remaining() const { return remaining_; }

 private:
  static constexpr uint32_t kWindowBytes = 4096;
  static constexpr uint32_t kWindowMask = kWindowBytes - 1;

  uint8_t window_[kWindowBytes];
  uint32_t writePos_ = kWindowBytes - 16;
  uint32_t remaining_;
  uint32_t flags_ = 0;      // the current flag byte shifted down, with a marker bit above it
  uint32_t matchPos_ = 0;   // window position of the reference being copied
  uint32_t matchLeft_ = 0;  // bytes of it still to copy
  int32_t pendingLow_ = -1; // first byte of a reference whose second byte has not arrived
};

}  // namespace qpz::plat
