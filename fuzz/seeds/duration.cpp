// Writes seed files for fuzz_duration: the first eight bytes are the offset
// and length the open-file query is given, so the seeds are headers behind
// eight bytes of zeros as well as plain headers.
#include <string>
#include <vector>

#include "sample_seeds.h"
#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace qpz::seeds;
  const std::string dir = argv[1];
  const std::vector<uint8_t> wav = SeedWav(SeedTone(400));
  const std::vector<uint8_t> smp = SeedCompressed(SeedTone(400), "d.smp");
  WriteSeed(dir, "canonical.wav", wav);
  WriteSeed(dir, "list.wav", WithListChunk(wav, 50));
  WriteSeed(dir, "compressed.smp", smp);
  std::vector<uint8_t> behind(8, 0);
  behind[0] = 8;  // the header lies eight bytes in
  behind[4] = 0x40;
  behind[5] = 0x06;
  std::vector<uint8_t> a = behind;
  a.insert(a.end(), wav.begin(), wav.end());
  WriteSeed(dir, "offset.wav", a);
  std::vector<uint8_t> b = behind;
  b.insert(b.end(), smp.begin(), smp.end());
  WriteSeed(dir, "offset.smp", b);
  return 0;
}
