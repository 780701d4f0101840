// Writes seed files for fuzz_pitch_shifter: a key pitch, the stretch flag
// and seven block sizes, followed by source samples.
#include <cstdint>
#include <string>
#include <vector>

#include "seed_file.h"

namespace {

std::vector<uint8_t> Seed(int32_t pitch, uint8_t stretch, int samples) {
  std::vector<uint8_t> b;
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<uint8_t>(pitch >> shift));
  b.push_back(stretch);
  for (uint8_t n : {1, 40, 255, 0, 3, 120, 77}) b.push_back(n);
  qpz::seeds::AppendSawtooth(b, samples, 7919, 30000);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  qpz::seeds::WriteSeed(dir, "unity", Seed(16384, 0, 3000));
  qpz::seeds::WriteSeed(dir, "octave_up_short", Seed(32768, 0, 40));
  qpz::seeds::WriteSeed(dir, "octave_down_stretch", Seed(8192, 1, 500));
  qpz::seeds::WriteSeed(dir, "one_sample", Seed(65536, 0, 1));
  return 0;
}
