// Seeds of fuzz_preparation: a choice byte, then a sample file (WAV of the
// layouts the recognition tells apart, a compressed sample, raw bytes).
#include <string>
#include <vector>

#include "sample_seeds.h"
#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace qpz::seeds;
  const std::string dir = argv[1];
  const std::vector<uint8_t> wav = SeedWav(SeedTone(1200));
  WriteSeed(dir, "whole.wav", WithChoice({0x00}, wav));
  WriteSeed(dir, "whole-faded.wav", WithChoice({0x20}, wav));
  WriteSeed(dir, "drum.wav", WithChoice({0x01}, wav));
  WriteSeed(dir, "drum-reverse-echo.wav", WithChoice({0x2F}, SeedWav(SeedTone(1200), 2)));
  WriteSeed(dir, "list.wav", WithChoice({0x00}, WithListChunk(wav, 50)));
  std::vector<uint8_t> rate = wav;
  rate[24] = 0x22;  // 22050 Hz, 8-bit
  rate[25] = 0x56;
  rate[34] = 8;
  WriteSeed(dir, "22k-8bit.wav", WithChoice({0x13}, rate));
  WriteSeed(dir, "kick.smp", WithChoice({0x00}, SeedCompressed(SeedTone(800), "kick.smp")));
  WriteSeed(dir, "kick-drum.smp", WithChoice({0x05}, SeedCompressed(SeedTone(800), "kick.smp")));
  WriteSeed(dir, "raw", WithChoice({0x00}, std::vector<uint8_t>(500, 0x41)));
  return 0;
}
