// The decoder's bulk loop: while a whole entry of the longest kind is
// certain to lie in the input and to fit the output, entries are decoded
// without per-entry checks, with a straight path for two-delta codes (what
// the converter writes). The rest goes through DecodePlain.
#include "formats/code_stream.h"
#include "formats/step_table.h"

namespace qpz {

size_t CodeStreamDecoder::Decode(const uint8_t* codes, size_t n, int16_t* out, size_t capacity,
                                 size_t* consumed) {
  constexpr size_t kLongestEntry = 2 + kMaxCodeDeltas;
  const int16_t* steps = StepTable();
  size_t pos = 0, w = 0;
  uint16_t p = predictor_;
  while (pos + kLongestEntry <= n && w + kMaxCodeDeltas <= capacity) {
    const uint8_t byte = codes[pos];
    int code = byte;
    if (byte >= kFirstDefineByte) [[unlikely]] {
      if (byte == kLiteralByte) {
        p = static_cast<uint16_t>(p + 2 * steps[codes[pos + 1]]);
        out[w++] = static_cast<int16_t>(p);
        pos += 2;
        continue;
      }
      const int count = byte - kLastPlainCode;
      code = codes[pos + 1];
      counts_[code] = static_cast<uint8_t>(count);
      for (int j = 0; j < count; ++j) deltas_[code][j] = static_cast<int16_t>(2 * steps[codes[pos + 2 + j]]);
      pos += 2 + static_cast<size_t>(count);
    } else {
      pos += 1;
    }
    const int16_t* d = deltas_[code];
    const int count = counts_[code];
    if (count == 2) [[likely]] {
      const uint16_t first = static_cast<uint16_t>(p + d[0]);
      p = static_cast<uint16_t>(first + d[1]);
      out[w] = static_cast<int16_t>(first);
      out[w + 1] = static_cast<int16_t>(p);
      w += 2;
    } else {
      for (int j = 0; j < count; ++j) {
        p = static_cast<uint16_t>(p + d[j]);
        out[w++] = static_cast<int16_t>(p);
      }
    }
  }
  predictor_ = p;
  size_t used = 0;
  w += DecodePlain(codes + pos, n - pos, out + w, capacity - w, &used);
  if (consumed) *consumed = pos + used;
  return w;
}

}  // namespace qpz
