/*
 * Builds sample files as byte vectors. The size fields can be set apart from the content, so a
 * test can make a header that disagrees with its data.
 */
#include "support/sample_image.h"

#include "support/le_bytes.h"

namespace qpz::test {

std::vector<uint8_t> MakeWavImage(const WavLayout& l) {
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  PutLe(b, 0, 4);  // patched below
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  PutLe(b, l.fmtSize, 4);
  const size_t fmtStart = b.size();
  PutLe(b, l.formatTag, 2);
  PutLe(b, l.channels, 2);
  PutLe(b, l.rate, 4);
  PutLe(b, l.rate * l.channels * (l.bits / 8), 4);
  PutLe(b, l.channels * (l.bits / 8), 2);
  PutLe(b, l.bits, 2);
  while (b.size() < fmtStart + l.fmtSize) b.push_back(0);
  // A format size below 16 cuts off fields already written: 14 drops the bits field.
  b.resize(fmtStart + l.fmtSize);
  if (l.gapBytes > 0) {
    if (l.gapIsChunk) {
      PutTag(b, "LIST");
      // The gap counts its own 8-byte header, so a chunk gap must be at least 8, which gives an
      // empty chunk.
      PutLe(b, static_cast<uint32_t>(l.gapBytes - 8), 4);
      b.resize(b.size() + static_cast<size_t>(l.gapBytes - 8), 0x11);
    } else {
      b.resize(b.size() + static_cast<size_t>(l.gapBytes), 0x11);
    }
  }
  PutTag(b, l.dataTag ? "data" : "junk");
  PutLe(b, static_cast<uint64_t>(l.dataField >= 0 ? l.dataField : l.dataBytes), 4);
  for (int32_t i = 0; i < l.dataBytes; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  const uint64_t riff = l.riffField >= 0 ? static_cast<uint64_t>(l.riffField) : b.size() - 8;
  // The total is known only now, so the size goes over the four zero bytes after "RIFF".
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

std::vector<uint8_t> MakeCompressedImage(const std::string& text, int32_t count, int16_t first,
                                         const std::vector<uint8_t>& codes, int lengthByte) {
  std::vector<uint8_t> b = {'t', 'Q', 'p', 'Z'};
  // The default length counts the closing zero byte, so "abc" gives 4; an explicit 0 is written as
  // it is.
  b.push_back(static_cast<uint8_t>(lengthByte >= 0 ? lengthByte : static_cast<int>(text.size()) + 1));
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  b.push_back(84);
  PutLe(b, static_cast<uint32_t>(count), 4);
  PutLe(b, static_cast<uint16_t>(first), 2);
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}

}  // namespace qpz::test
