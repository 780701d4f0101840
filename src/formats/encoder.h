// The encoder of the compressed sample format: 16-bit samples in, a complete
// compressed file image out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/pair_codes.h"

namespace qpz {

struct EncodeSource {
  const uint8_t* samples = nullptr;  // little-endian 16-bit samples, any alignment
  int32_t count = 0;                 // N
  int32_t sampleRate = 44100;        // recorded as the rate code rate / 525
  const char* text = nullptr;        // Textinfo; cut at 126 characters
};

// Room for the largest image EncodeCompressed can produce for a source.
size_t CompressedBound(const EncodeSource& source);

// Clears `state`, then writes the image of `source` to out (which holds at
// least CompressedBound bytes) and returns its length. When `trace` is given
// (room for `count` values) it receives the encoder's own coded value after
// every sample it codes, starting with F: the decoder reproduces twice these
// values exactly.
size_t EncodeCompressed(EncoderState& state, const EncodeSource& source, uint8_t* out, int16_t* trace = nullptr);

// The same image, faster: used by the converter.
size_t EncodeCompressedFast(EncoderState& state, const EncodeSource& source, uint8_t* out);

// Length of the text that is stored for `text` (at most 126 characters).
int StoredTextLength(const char* text);

}  // namespace qpz
