/*
 * Builds test input in memory by appending little-endian fields to a byte vector that goes back to
 * the caller. Only the compression helper touches the disk: it runs an outside tool on a file that
 * must exist already.
 */
#include "support/bitmap_fixture.h"

#include "support/le_bytes.h"
#include "support/tool_run.h"

#include <cstdlib>
#include <filesystem>

namespace qpz::test {
std::vector<uint8_t> MakeBmp(const BmpLayout& layout) {
  std::vector<uint8_t> b;
  // Pixels start after the 14 + 40 header bytes and four bytes per colour: 256 colours give 54 +
  // 1024 = 1078.
  const uint32_t offBits = 54 + 4 * static_cast<uint32_t>(layout.colours.size());
  b.push_back('B');
  b.push_back('M');
  Put32(b, offBits + static_cast<uint32_t>(layout.pixels.size()));
  Put32(b, 0);
  Put32(b, offBits);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(layout.width));
  Put32(b, static_cast<uint32_t>(layout.height));
  Put16(b, 1);
  Put16(b, layout.bitCount);
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(layout.pixels.size()));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, layout.clrUsed);
  Put32(b, 0);
  for (uint32_t c : layout.colours) Put32(b, c);
  b.insert(b.end(), layout.pixels.begin(), layout.pixels.end());
  return b;
}

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> out(count);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>((x >> 16) ^ i);
  }
  return out;
}

std::vector<uint8_t> MakeSzddLiterals(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0};
  Put32(b, static_cast<uint32_t>(data.size()));
  for (size_t i = 0; i < data.size(); ++i) {
    // A flag byte goes before each group of up to eight data bytes, and its set bits mark them as
    // literals. Nine data bytes need two flag bytes.
    if (i % 8 == 0) b.push_back(0xFF);
    b.push_back(data[i]);
  }
  return b;
}

std::string CompressWithMscompress(const std::string& path) {
  const std::string out = path + "_";
  // An old copy must go first, or the existence check below could accept it.
  std::filesystem::remove(out);
  const std::string command = "mscompress '" + path + "' >/dev/null 2>&1";
  if (RunCommand(command).status != 0 || !std::filesystem::exists(out)) return "";
  return out;
}

}  // namespace qpz::test
