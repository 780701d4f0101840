// Layout of the compressed sample format: "tQpZ", a text length byte L, the
// text with its zero byte, a rate code, the sample count N, the first value F
// and the code stream that runs to the end of the file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qpz {

inline constexpr uint8_t kCompressedMagic[4] = {0x74, 0x51, 0x70, 0x5A};  // "tQpZ"
// The longest text whose length byte L = text + 1 still reads as a positive
// signed byte.
constexpr int kTextinfoMax = 126;
// Bytes of the fixed fields around the text: magic, L, rate, N, F.
constexpr int kCompressedFixedBytes = 12;

// Readers recognise the format by its first two bytes alone.
inline bool HasCompressedMagic(const uint8_t* bytes, size_t size) {
  return size >= 2 && bytes[0] == kCompressedMagic[0] && bytes[1] == kCompressedMagic[1];
}

// Offsets relative to the text length L.
constexpr int RateCodeOffset(int L) { return 5 + L; }
constexpr int SampleCountOffset(int L) { return 6 + L; }
constexpr int FirstValueOffset(int L) { return 10 + L; }
constexpr int CodeStreamOffset(int L) { return 12 + L; }

// Stream bytes of the code grammar.
constexpr uint8_t kRunCode = 0x00;          // code 0: five unchanged samples
constexpr uint8_t kLastPlainCode = 0xF3;    // 0x00..0xF3 play a code
constexpr uint8_t kFirstDefineByte = 0xF4;  // 0xF4..0xFE define n = byte - 0xF3 deltas
constexpr uint8_t kPairDefineByte = 0xF5;   // the definition the encoder writes (n = 2)
constexpr uint8_t kLiteralByte = 0xFF;      // one step, one sample
constexpr int kMaxCodeDeltas = 11;
constexpr int kRunLength = 5;

}  // namespace qpz
