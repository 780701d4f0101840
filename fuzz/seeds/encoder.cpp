// Writes seed files for fuzz_encoder: raw 16-bit samples of a tone, a
// full-scale square, silence with a click, and a ramp past the coded range.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/byte_fields.h"
#include "sample_seeds.h"
#include "seed_file.h"

namespace {
std::vector<uint8_t> Raw(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(2 * s.size());
  for (size_t i = 0; i < s.size(); ++i) qpz::StoreLe16(b.data() + 2 * i, static_cast<uint16_t>(s[i]));
  return b;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace qpz::seeds;
  const std::string dir = argv[1];
  WriteSeed(dir, "tone", Raw(SeedTone(700)));
  std::vector<int16_t> square(400), quiet(300, 0), ramp(500);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 9) % 2 ? 32767 : -32768;
  quiet[150] = 20000;
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(-32768 + static_cast<int>(i) * 131);
  WriteSeed(dir, "square", Raw(square));
  WriteSeed(dir, "click", Raw(quiet));
  WriteSeed(dir, "ramp", Raw(ramp));
  return 0;
}
