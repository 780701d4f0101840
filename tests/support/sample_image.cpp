#include "support/sample_image.h"

namespace qpz::test {
namespace {
void Put(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Tag(std::vector<uint8_t>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}
}  // namespace

std::vector<uint8_t> MakeWavImage(const WavLayout& l) {
  std::vector<uint8_t> b;
  Tag(b, "RIFF");
  Put(b, 0, 4);  // patched below
  Tag(b, "WAVE");
  Tag(b, "fmt ");
  Put(b, l.fmtSize, 4);
  const size_t fmtStart = b.size();
  Put(b, l.formatTag, 2);
  Put(b, l.channels, 2);
  Put(b, l.rate, 4);
  Put(b, l.rate * l.channels * (l.bits / 8), 4);
  Put(b, l.channels * (l.bits / 8), 2);
  Put(b, l.bits, 2);
  while (b.size() < fmtStart + l.fmtSize) b.push_back(0);
  b.resize(fmtStart + l.fmtSize);
  if (l.gapBytes > 0) {
    if (l.gapIsChunk) {
      Tag(b, "LIST");
      Put(b, static_cast<uint32_t>(l.gapBytes - 8), 4);
      b.resize(b.size() + static_cast<size_t>(l.gapBytes - 8), 0x11);
    } else {
      b.resize(b.size() + static_cast<size_t>(l.gapBytes), 0x11);
    }
  }
  Tag(b, l.dataTag ? "data" : "junk");
  Put(b, static_cast<uint64_t>(l.dataField >= 0 ? l.dataField : l.dataBytes), 4);
  for (int32_t i = 0; i < l.dataBytes; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  const uint64_t riff = l.riffField >= 0 ? static_cast<uint64_t>(l.riffField) : b.size() - 8;
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

std::vector<uint8_t> MakeCompressedImage(const std::string& text, int32_t count, int16_t first,
                                         const std::vector<uint8_t>& codes, int lengthByte) {
  std::vector<uint8_t> b = {'t', 'Q', 'p', 'Z'};
  b.push_back(static_cast<uint8_t>(lengthByte >= 0 ? lengthByte : static_cast<int>(text.size()) + 1));
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  b.push_back(84);
  Put(b, static_cast<uint32_t>(count), 4);
  Put(b, static_cast<uint16_t>(first), 2);
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}

}  // namespace qpz::test
