// Writes seed files for fuzz_bitmap: small bitmaps of 1, 4, 8 and 24 bits,
// and one of them stored as "SZDD" literals.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "seed_file.h"

namespace {

// Builds the bitmap in memory: a 14-byte file header, the info header, the colour table, then the
// pixel rows. Of the file header only the two signature bytes are set; the rest stays zero.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t used) {
  qpz::plat::BitmapInfoHeader h{};
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bitCount = bits;
  h.clrUsed = used;
  // Four bytes per colour. Up to 8 bits, a count of 0 means the full table: 1 bit gives 8 bytes, 8
  // bits with 5 used gives 20. At 24 bits, 0 means no table.
  const size_t table = bits <= 8 ? 4u * (used != 0 ? used : 1u << bits) : 4u * used;
  const size_t rows = static_cast<size_t>(qpz::plat::DibRowBytes(width, bits) * height);
  std::vector<uint8_t> out(14 + sizeof h + table + rows);
  out[0] = 'B';
  out[1] = 'M';
  std::memcpy(out.data() + 14, &h, sizeof h);
  // Fills colour table and pixels alike with a repeatable pattern; 37 is odd, so 256 bytes pass
  // before it repeats.
  for (size_t i = 14 + sizeof h; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 37);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  qpz::seeds::WriteSeed(dir, "mono.bmp", Bitmap(9, 3, 1, 0));
  qpz::seeds::WriteSeed(dir, "nibble.bmp", Bitmap(5, 4, 4, 16));
  qpz::seeds::WriteSeed(dir, "byte.bmp", Bitmap(7, 3, 8, 0));
  qpz::seeds::WriteSeed(dir, "byte_used.bmp", Bitmap(4, 2, 8, 5));
  qpz::seeds::WriteSeed(dir, "rgb.bmp", Bitmap(3, 2, 24, 0));
  const std::vector<uint8_t> plain = Bitmap(6, 2, 8, 3);
  std::vector<uint8_t> packed = qpz::seeds::SzddHeader(static_cast<uint32_t>(plain.size()), 0);
  // The 82 plain bytes make ten full groups and one of two bytes, whose flag byte is still 0xFF;
  // the stream simply ends there.
  for (size_t i = 0; i < plain.size(); i += 8) {
    packed.push_back(0xFF);  // eight literals follow
    for (size_t j = i; j < i + 8 && j < plain.size(); ++j) packed.push_back(plain[j]);
  }
  qpz::seeds::WriteSeed(dir, "packed.bm_", packed);
  return 0;
}
