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
    if (byte >= kFirstDefineByte && byte != kPairDefineByte) [[unlikely]] {
      // Literals and definitions of other lengths, which the converter
      // never writes: one entry the plain way.
      const size_t length = byte == kLiteralByte ? 2 : 2 + static_cast<size_t>(byte - kLastPlainCode);
      predictor_ = p;
      size_t used = 0;
      w += DecodePlain(codes + pos, length, out + w, capacity - w, &used);
      p = predictor_;
      pos += length;
      continue;
    }
    // A code byte or a pair definition, without a branch on which: the two
    // are mixed at random in what the converter writes.
    const bool define = byte == kPairDefineByte;
    const int code = define ? codes[pos + 1] : byte;
    const int16_t d0 = static_cast<int16_t>(2 * steps[codes[pos + 2]]);
    const int16_t d1 = static_cast<int16_t>(2 * steps[codes[pos + 3]]);
    const int row = define ? code : kSpareRow;
    deltas_[row][0] = d0;
    deltas_[row][1] = d1;
    counts_[row] = 2;
    pos += define ? 4 : 1;
    if (counts_[code] == 2) [[likely]] {
      const uint16_t mid = static_cast<uint16_t>(p + (define ? d0 : deltas_[code][0]));
      p = static_cast<uint16_t>(mid + (define ? d1 : deltas_[code][1]));
      out[w] = static_cast<int16_t>(mid);
      out[w + 1] = static_cast<int16_t>(p);
      w += 2;
    } else {
      const int16_t* d = deltas_[code];
      const int count = counts_[code];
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
