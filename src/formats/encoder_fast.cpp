// The encoder's fast form: the same steps as EncodeCompressed, with the
// coded values made a vectorised block at a time, the step choice one load
// from a table indexed by predictor minus target, and the dictionary lookups
// inlined. What limits it is the chain from one sample's value to the next.
// The plain form in encoder.cpp is the reference; a test and a fuzz target
// compare the two byte for byte.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "formats/byte_fields.h"
#include "formats/compressed_layout.h"
#include "formats/encoder.h"

namespace qpz {
namespace {

// q(s): saturating at +/-16382 first gives the same values as the two
// saturated branches.
inline int32_t QuantiseFast(const uint8_t* at) {
  const int32_t s = std::clamp<int32_t>(LoadLeS16(at), -16382, 16382);
  return (2 * s + 3) >> 2;
}

// q(s) of n samples; in groups of 16 that the compiler turns into a few
// vector instructions (all of it fits 16-bit lanes: 2 x 16382 + 3 < 32768).
void QuantiseBlock(const uint8_t* from, int32_t n, int16_t* q) {
  static_assert(std::endian::native == std::endian::little, "samples are copied as they lie in the file");
  constexpr int32_t kGroup = 16;
  int32_t j = 0;
  for (; j + kGroup <= n; j += kGroup) {
    int16_t s[kGroup];
    std::memcpy(s, from + 2 * j, sizeof s);
    for (int32_t k = 0; k < kGroup; ++k) {
      const int16_t c = std::clamp<int16_t>(s[k], -16382, 16382);
      q[j + k] = static_cast<int16_t>((2 * c + 3) >> 2);
    }
  }
  for (; j < n; ++j) q[j] = static_cast<int16_t>(QuantiseFast(from + 2 * j));
}

// The nearest step and its index for every difference an encoder can meet,
// indexed by p - t (the predictor minus the target) so that the chain of
// dependent operations from one sample to the next is one load and one
// addition. Differences outside the nearest-step table get its end entries,
// as NearestStep does.
class StepChoice {
 public:
  StepChoice() : steps_(new int16_t[kEntries]), indices_(new uint8_t[kEntries]) {
    const int16_t* steps = StepTable();
    for (int32_t r = 0; r < kEntries; ++r) {
      const int k = NearestStep(kOffset - r);  // t - p
      indices_[r] = static_cast<uint8_t>(k);
      steps_[r] = steps[k];
    }
  }

  struct Choice {
    int k;
    int32_t value;  // p + step, inside the coded range
  };

  // ChooseStep(p, t) with the value it leads to; kWrap wraps that value at
  // 16 bits as the predictor does (a value inside the range needs no wrap).
  template <bool kWrap>
  Choice Choose(int32_t p, int32_t t) const {
    const int32_t r = p - t + kOffset;
    if (static_cast<uint32_t>(r) < static_cast<uint32_t>(kEntries)) [[likely]] {
      const int32_t value = p + steps_[r];
      if (value < 8192 && value > -8192) [[likely]] return {indices_[r], value};
    }
    // Leaving the coded range (or far outside it): the rule's adjustments.
    const int k = ChooseStep(p, t);
    const int32_t value = p + StepTable()[k];
    return {k, kWrap ? static_cast<int16_t>(value) : value};
  }

 private:
  static constexpr int32_t kOffset = 32768;
  static constexpr int32_t kEntries = 65536;
  std::unique_ptr<int16_t[]> steps_;
  std::unique_ptr<uint8_t[]> indices_;
};

const StepChoice& Choices() {
  static const StepChoice choices;
  return choices;
}

}  // namespace

size_t EncodeCompressedFast(EncoderState& state, const EncodeSource& source, uint8_t* out) {
  if (source.count < 3) return EncodeCompressed(state, source, out);
  // The header and the state come from the plain form (it codes nothing for
  // a single sample); the stream is coded here.
  EncodeSource head = source;
  head.count = 1;
  size_t w = EncodeCompressed(state, head, out);
  const int L = out[4];
  StoreLe32(out + SampleCountOffset(L), static_cast<uint32_t>(source.count));

  const int16_t* const steps = StepTable();
  const StepChoice& choices = Choices();
  const uint8_t* const rest = source.samples + 2;
  // The predictor wraps at 16 bits; inside the coded range (where the fast
  // choice keeps it) the wrap changes nothing, so only values from the
  // rule's adjustments are wrapped.
  int32_t p = QuantiseFast(source.samples);
  const int32_t m = source.count - 1;
  int lastCode = state.lastCode;
  uint8_t* o = out + w;
  // Coded values are made a block at a time, ahead of the loop that
  // depends on them. Within a block, pairs start where the run test's
  // look-ahead of four samples stays inside it (the last block runs to the
  // end of the input).
  constexpr int32_t kBlock = 2048;
  int16_t q[kBlock];
  int32_t i = 0;
  while (i < m - 1) {
    const int32_t filled = std::min(kBlock, m - i);
    const uint8_t* from = rest + 2 * static_cast<size_t>(i);
    QuantiseBlock(from, filled, q);
    const int32_t stop = i + filled == m ? filled - 1 : filled - 4;
    int32_t j = 0;
    for (; j < stop; j += 2) {
      const int32_t x = q[j];
      const StepChoice::Choice first = choices.Choose<false>(p, x);
      const StepChoice::Choice second = choices.Choose<true>(first.value, q[j + 1]);
      const int a = first.k, b = second.k;
      if (a == 128 && b == 128 && j + 4 < filled && q[j + 2] == x && q[j + 3] == x && q[j + 4] == x) {
        *o++ = kRunCode;
        j += 3;
        continue;
      }
      // The next value is known before the dictionary is consulted unless
      // a neighbour's code is used, which keeps the lookups off the chain
      // of dependent loads from one pair to the next.
      int32_t next = second.value;
      const int exact = state.PairCodeMap[a][b];
      if (exact != 0) {
        *o++ = static_cast<uint8_t>(exact);
      } else {
        const bool inner = static_cast<unsigned>(a - 3) <= 250u && static_cast<unsigned>(b - 3) <= 250u;
        int neighbour = 0;
        if (inner) {
          const int n1 = state.PairCodeMap[a + 1][b], n2 = state.PairCodeMap[a][b + 1];
          const int n3 = state.PairCodeMap[a - 1][b], n4 = state.PairCodeMap[a][b - 1];
          neighbour = n1 ? n1 : n2 ? n2 : n3 ? n3 : n4;
        }
        if (neighbour != 0) {
          *o++ = static_cast<uint8_t>(neighbour);
          next = static_cast<int16_t>(p + steps[state.CodeFirstStep[neighbour]] + steps[state.CodeSecondStep[neighbour]]);
        } else {
          const int code = lastCode >= kMaxPairCode ? 1 : lastCode + 1;
          lastCode = code;
          state.PairCodeMap[state.CodeFirstStep[code]][state.CodeSecondStep[code]] = 0;
          state.CodeFirstStep[code] = static_cast<uint8_t>(a);
          state.CodeSecondStep[code] = static_cast<uint8_t>(b);
          state.PairCodeMap[a][b] = static_cast<uint8_t>(code);
          o[0] = kPairDefineByte;
          o[1] = static_cast<uint8_t>(code);
          o[2] = static_cast<uint8_t>(a);
          o[3] = static_cast<uint8_t>(b);
          o += 4;
        }
      }
      p = next;
    }
    i += j;
  }
  state.lastCode = static_cast<int16_t>(lastCode);
  w = static_cast<size_t>(o - out);
  return w;
}

}  // namespace qpz
