// Writes seed files for fuzz_render_matrix: a step table with notes, bar
// count, one-step switch, start, step length, destination length and extra
// steps, followed by source samples.
#include <cstdint>
#include <string>
#include <vector>

#include "seed_file.h"

namespace {

std::vector<uint8_t> Seed(uint8_t bars, uint8_t oneStep, int8_t start, int samples) {
  std::vector<uint8_t> b(64, 0);
  b[0] = 13;
  b[8] = 1;
  b[12] = 25;
  b[20] = 30;
  b.push_back(bars);
  b.push_back(oneStep);
  b.push_back(static_cast<uint8_t>(start));
  b.push_back(150);  // step frames - 1
  b.push_back(12);   // destination length, high byte
  b.push_back(0);
  b.push_back(1);    // one step past the bars
  b.push_back(0);
  qpz::seeds::AppendSawtooth(b, samples, 4099, 25000);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  qpz::seeds::WriteSeed(dir, "two_bars", Seed(2, 0, 0, 3000));
  qpz::seeds::WriteSeed(dir, "one_step_partial", Seed(4, 1, 3, 500));
  qpz::seeds::WriteSeed(dir, "no_bars", Seed(0, 0, 0, 10));
  return 0;
}
