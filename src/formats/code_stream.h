// Reference decoder of the compressed sample format. It accepts the whole
// grammar of the code stream: code bytes 0x00..0xF3, definitions of 1 to 11
// steps (0xF4..0xFE, code number, step indices) and literals (0xFF, step
// index). The predictor starts at 2 x F and every addition wraps at 16 bits.
//
// Choices for streams the encoder never writes: a code that has not been
// defined plays no samples; a definition replaces all of its code's deltas
// (no overlap into neighbouring codes); an entry cut off by the end of the
// stream is ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/compressed_layout.h"

namespace qpz {

class CodeStreamDecoder {
 public:
  explicit CodeStreamDecoder(int16_t firstValue);

  // Decodes codes[0..n) and writes at most `capacity` samples to out; stops
  // before an entry whose samples would not fit. Returns samples written and
  // sets *consumed to the code bytes used.
  size_t Decode(const uint8_t* codes, size_t n, int16_t* out, size_t capacity, size_t* consumed);
  // The same, one entry at a time with every check: the reference form that
  // Decode is tested against, and the tail of Decode.
  size_t DecodePlain(const uint8_t* codes, size_t n, int16_t* out, size_t capacity, size_t* consumed);

  int16_t predictor() const { return static_cast<int16_t>(predictor_); }

 private:
  // One row per code, and a spare row that the fast loop writes to when an
  // entry defines nothing.
  static constexpr int kSpareRow = 256;
  uint16_t predictor_;
  uint8_t counts_[257];
  int16_t deltas_[257][kMaxCodeDeltas];
};

// Decodes a whole compressed file image into 16-bit samples: 2 x F, then the
// samples of the code stream. Returns false (and leaves samples empty) when
// the image is not a readable compressed file.
bool DecodeCompressedImage(const uint8_t* image, size_t size, std::vector<int16_t>& samples);

}  // namespace qpz
