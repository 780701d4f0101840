// Seeds of fuzz_waveform: two bytes of column count, then a file (a header
// and a few samples; an empty column count; a file shorter than its header).
#include <cstdint>
#include <vector>

#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::vector<uint8_t> wave = {23, 0};  // 3 columns (the count is offset by 20)
  wave.resize(2 + 90, 0);
  for (int i = 0; i < 500; ++i) {
    const int16_t s = static_cast<int16_t>((i % 40 < 20 ? 1 : -1) * (i * 61 % 32000));
    wave.push_back(static_cast<uint8_t>(s & 0xFF));
    wave.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  qpz::seeds::WriteSeed(argv[1], "columns3", wave);
  qpz::seeds::WriteSeed(argv[1], "columns0", {20, 0, 1, 2, 3, 4});
  qpz::seeds::WriteSeed(argv[1], "short", {29, 0, 1, 2, 3});
  return 0;
}
