// Writes seed files for fuzz_sample_header: WAV files with the layouts the
// reading rules tell apart, and compressed samples.
#include <string>
#include <vector>

#include "sample_seeds.h"
#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace qpz::seeds;
  const std::string dir = argv[1];
  const std::vector<uint8_t> wav = SeedWav(SeedTone(300));
  WriteSeed(dir, "canonical.wav", wav);
  WriteSeed(dir, "stereo.wav", SeedWav(SeedTone(300), 2));
  WriteSeed(dir, "list.wav", WithListChunk(wav, 50));
  // The chunk goes in at offset 36, so the "data" tag moves to 126 here and to 86 in the 50-byte
  // case above.
  WriteSeed(dir, "far-data.wav", WithListChunk(wav, 90));
  std::vector<uint8_t> fmt18 = wav;
  // The format body starts at offset 20; a size of 18 needs two more bytes at 36, and "data" then
  // starts at 38.
  fmt18[16] = 18;
  fmt18.insert(fmt18.begin() + 36, {0, 0});
  WriteSeed(dir, "fmt18.wav", fmt18);
  std::vector<uint8_t> rate = wav;
  rate[24] = 0x22;  // 22050 Hz
  rate[25] = 0x56;
  rate[34] = 8;
  WriteSeed(dir, "22k-8bit.wav", rate);
  std::vector<uint8_t> cut = wav;
  // Leaves 17 data bytes behind the 44-byte header, eight samples and half a ninth, while the
  // header still announces 600.
  cut.resize(61);
  WriteSeed(dir, "cut.wav", cut);
  WriteSeed(dir, "kick.smp", SeedCompressed(SeedTone(200), "kick.smp"));
  // The temporary string lives until the whole statement ends, so its pointer stays valid during
  // encoding.
  WriteSeed(dir, "long-text.smp", SeedCompressed(SeedTone(50), std::string(126, 't').c_str()));
  return 0;
}
