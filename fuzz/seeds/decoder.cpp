// Writes seed files for fuzz_decoder: encoded samples, and hand-built
// streams with every kind of entry.
#include <string>
#include <vector>

#include "sample_seeds.h"
#include "seed_file.h"

int main(int argc, char** argv) {
  // The directory must exist already: WriteSeed opens each file with fopen, which creates no
  // folders, and silently skips a file it cannot open, so the exit code stays 0.
  if (argc < 2) return 1;
  using namespace qpz::seeds;
  const std::string dir = argv[1];
  WriteSeed(dir, "tone.smp", SeedCompressed(SeedTone(2000), "tone.smp"));
  WriteSeed(dir, "silence.smp", SeedCompressed(std::vector<int16_t>(100, 3), "s"));
  std::vector<int16_t> square(600);
  // Twenty samples at each extreme, low first, so 600 samples give fifteen full-scale periods.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 32767 : -32768;
  WriteSeed(dir, "square.smp", SeedCompressed(square, "sq"));
  // Assembled by hand because SeedCompressed yields only the entries the encoder chooses.
  std::vector<uint8_t> grammar = {'t', 'Q', 'p', 'Z', 2, 'g', 0, 84, 40, 0, 0, 0, 10, 0};
  grammar.insert(grammar.end(), {0x00, 0xF5, 1, 129, 130, 0x01, 0xFF, 200, 0xF4, 2, 100, 0x02,
                                 0xFE, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x03, 0x09});
  WriteSeed(dir, "grammar.smp", grammar);
  return 0;
}
