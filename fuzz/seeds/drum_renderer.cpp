// Writes seed files for fuzz_drum_renderer: a straight and a swung bar with
// sections, sounds of a few steps and hits on every other step.
#include <cstdint>
#include <string>
#include <vector>

#include "seed_file.h"

namespace {

std::vector<uint8_t> Seed(uint8_t grid, uint8_t flags, uint8_t sectionFlags) {
  // grid, flags, start bar, loop left, loop bar, next loop bar, steps,
  // position (2), position nudge, section flags, section index.
  std::vector<uint8_t> b = {grid, flags, 1, 2, 0, 3, 15, 16, 0, 0, sectionFlags, 0};
  for (int d = 0; d < 16; ++d) {
    const uint16_t bytes = static_cast<uint16_t>(2000 + d * 3001);
    b.push_back(static_cast<uint8_t>(bytes & 0xFF));
    b.push_back(static_cast<uint8_t>(bytes >> 8));
    for (int i = 0; i < (bytes + 1) / 2; ++i) {
      b.push_back(static_cast<uint8_t>(i * 7));
      b.push_back(static_cast<uint8_t>(i % 200));
    }
    b.push_back(static_cast<uint8_t>(d * 17));  // speaker
    b.push_back(static_cast<uint8_t>(d % 3));   // state
  }
  for (int r = 0; r < 48; ++r) {
    for (int d = 0; d < 16; ++d) {
      const uint16_t mask = static_cast<uint16_t>(0x5555u << ((r + d) % 2));
      b.push_back(static_cast<uint8_t>(mask & 0xFF));
      b.push_back(static_cast<uint8_t>(mask >> 8));
    }
  }
  for (int i = 0; i < 100; ++i) {
    b.push_back(static_cast<uint8_t>(i == 1 ? 0x27 : 0));
    b.push_back(static_cast<uint8_t>(i == 1 ? 0x12 : 0));
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  qpz::seeds::WriteSeed(dir, "straight", Seed(0, 0, 3));
  qpz::seeds::WriteSeed(dir, "swung", Seed(5, 0, 3));
  qpz::seeds::WriteSeed(dir, "loop", Seed(2, 1, 0));
  qpz::seeds::WriteSeed(dir, "preview", Seed(1, 2, 1));
  return 0;
}
