/*
 * Writes the header, then codes the remaining samples in pairs, each as a known code or a new
 * definition, with a single byte for a run of five unchanged samples. Steps are chosen from the
 * predictor p, which follows the coded values, so rounding errors do not build up and the decoder
 * can repeat the same path.
 */
#include "formats/encoder.h"

#include <cstring>

#include "formats/byte_fields.h"
#include "formats/compressed_layout.h"

namespace qpz {

int StoredTextLength(const char* text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (n < kTextinfoMax && text[n] != 0) ++n;
  return n;
}

// For 10 samples and the text "abc" this gives 12 + 1 + 3 + 20 + 4 = 40 bytes.
size_t CompressedBound(const EncodeSource& source) {
  const size_t count = source.count > 0 ? static_cast<size_t>(source.count) : 0;
  // 4 bytes per pair of samples at most, and room for the fast form to write
  // a whole definition after the last entry.
  return kCompressedFixedBytes + 1 + static_cast<size_t>(StoredTextLength(source.text)) + 2 * count + 4;
}

namespace {

inline int32_t SampleAt(const uint8_t* samples, int32_t index) {
  return LoadLeS16(samples + 2 * static_cast<size_t>(index));
}

size_t WriteHeader(const EncodeSource& source, int32_t first, uint8_t* out) {
  const int textLength = StoredTextLength(source.text);
  // L counts the zero byte: "abc" gives 4, so the rate code sits at offset 9 and the stream starts
  // at 16.
  const int L = textLength + 1;
  std::memcpy(out, kCompressedMagic, 4);
  out[4] = static_cast<uint8_t>(L);
  if (textLength > 0) std::memcpy(out + 5, source.text, static_cast<size_t>(textLength));
  out[5 + textLength] = 0;
  out[RateCodeOffset(L)] = static_cast<uint8_t>(source.sampleRate / 525);
  StoreLe32(out + SampleCountOffset(L), static_cast<uint32_t>(source.count));
  StoreLe16(out + FirstValueOffset(L), static_cast<uint16_t>(first));
  return static_cast<size_t>(CodeStreamOffset(L));
}

}  // namespace

size_t EncodeCompressed(EncoderState& state, const EncodeSource& source, uint8_t* out, int16_t* trace) {
  state.Clear();
  const int16_t* steps = StepTable();
  const int32_t n = source.count > 0 ? source.count : 0;
  const uint8_t* s = source.samples;
  // Values are coded at half scale: an input of 100 becomes 50, which the decoder doubles back to
  // 100.
  const int32_t first = n > 0 ? Quantise(SampleAt(s, 0)) : 0;
  size_t w = WriteHeader(source, first, out);
  if (trace && n > 0) *trace++ = static_cast<int16_t>(first);

  int16_t p = static_cast<int16_t>(first);
  const int32_t m = n - 1;  // samples after the first
  // Sample j of the loop below is source sample j + 1.
  const uint8_t* rest = s + 2;
  for (int32_t i = 0; i < m - 1; i += 2) {
    const int32_t x = Quantise(SampleAt(rest, i));
    const int32_t y = Quantise(SampleAt(rest, i + 1));
    const int a = ChooseStep(p, x);
    const int b = ChooseStep(p + steps[a], y);
    if (a == 128 && b == 128 && i + 4 < m && Quantise(SampleAt(rest, i + 2)) == x &&
        Quantise(SampleAt(rest, i + 3)) == x && Quantise(SampleAt(rest, i + 4)) == x) {
      out[w++] = kRunCode;
      if (trace) for (int j = 0; j < kRunLength; ++j) *trace++ = p;
      // With the loop's own step of 2 this passes the five samples of the run.
      i += 3;
      continue;
    }
    int code = FindPairCode(state, a, b);
    if (code == 0) {
      code = AssignPairCode(state, a, b);
      out[w++] = kPairDefineByte;
      out[w++] = static_cast<uint8_t>(code);
      out[w++] = state.CodeFirstStep[code];
      out[w++] = state.CodeSecondStep[code];
    } else {
      out[w++] = static_cast<uint8_t>(code);
    }
    // The code found may stand for steps close to a and b, so p moves by the steps stored under
    // it, as the decoder will.
    const int16_t mid = static_cast<int16_t>(p + steps[state.CodeFirstStep[code]]);
    p = static_cast<int16_t>(mid + steps[state.CodeSecondStep[code]]);
    if (trace) {
      *trace++ = mid;
      *trace++ = p;
    }
  }
  return w;
}

}  // namespace qpz
