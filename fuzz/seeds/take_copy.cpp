// Writes seed files for fuzz_take_copy: sixteen bytes of offset, frequency,
// shared fraction and output limit, then a mono take file.
#include <string>
#include <vector>

#include "sample_seeds.h"
#include "seed_file.h"

namespace {

// Low byte first, whatever the byte order of the machine that writes the seeds.
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The four values take 16 bytes in this order, so the take starts at offset 16. The casts keep the
// two's complement bits: -1003 is stored as 15 FC FF FF.
std::vector<uint8_t> Seed(int32_t offset, int32_t frequency, int32_t fraction, uint32_t limit,
                          const std::vector<uint8_t>& take) {
  std::vector<uint8_t> b;
  Put32(&b, static_cast<uint32_t>(offset));
  Put32(&b, static_cast<uint32_t>(frequency));
  Put32(&b, static_cast<uint32_t>(fraction));
  Put32(&b, limit);
  b.insert(b.end(), take.begin(), take.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace qpz::seeds;
  const std::string dir = argv[1];
  // The 3000 mono samples are 6000 data bytes, so the limit of 399999 lies far above the take's
  // size, while the 5000 of the last seed lies below it.
  const std::vector<uint8_t> take = SeedWav(SeedTone(3000));
  WriteSeed(dir, "unity.bin", Seed(0, 44100, 0, 399999, take));
  WriteSeed(dir, "silence_first.bin", Seed(1000, 44100, 0, 399999, take));
  WriteSeed(dir, "start_dropped.bin", Seed(-1003, 44100, 0, 399999, take));
  WriteSeed(dir, "faster.bin", Seed(-75600, 50400, 12345, 399999, take));
  WriteSeed(dir, "slower_short_write.bin", Seed(75600, 37800, 0, 5000, take));
  return 0;
}
