// Seeds of fuzz_play_request: six choice bytes, then a sample file (WAV of
// every layout the reader tells apart: mono, stereo, 8-bit, 22 050 and
// 11 025 Hz, a chunk before the data, a cut file; compressed samples; raw
// bytes).
#include <string>
#include <vector>

#include "sample_seeds.h"
#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace qpz::seeds;
  const std::string dir = argv[1];
  const std::vector<uint8_t> wav = SeedWav(SeedTone(1500));
  WriteSeed(dir, "mono.wav", WithChoice({0x00, 0, 0, 0, 128, 10}, wav));
  WriteSeed(dir, "two-requests.wav", WithChoice({0x15, 3, 1, 5, 200, 20}, wav));
  WriteSeed(dir, "stereo.wav", WithChoice({0x08, 1, 0, 2, 128, 5}, SeedWav(SeedTone(1500), 2)));
  std::vector<uint8_t> rate = wav;
  rate[24] = 0x22;  // 22050 Hz, 8-bit
  rate[25] = 0x56;
  rate[34] = 8;
  WriteSeed(dir, "22k-8bit.wav", WithChoice({0x0C, 0, 2, 0, 128, 30}, rate));
  std::vector<uint8_t> rate11 = wav;
  rate11[24] = 0x11;  // 11025 Hz
  rate11[25] = 0x2B;
  WriteSeed(dir, "11k.wav", WithChoice({0x10, 0, 0, 1, 128, 30}, rate11));
  WriteSeed(dir, "list.wav", WithChoice({0x00, 0, 0, 0, 128, 10}, WithListChunk(wav, 60)));
  std::vector<uint8_t> cut = wav;
  cut.resize(300);
  WriteSeed(dir, "cut.wav", WithChoice({0x01, 0, 0, 0, 128, 10}, cut));
  WriteSeed(dir, "kick.qpz", WithChoice({0x02, 0, 0, 0, 128, 10}, SeedCompressed(SeedTone(1500), "kick.qpz")));
  WriteSeed(dir, "kick-offset.qpz", WithChoice({0x07, 2, 3, 9, 100, 40}, SeedCompressed(SeedTone(1500), "k")));
  WriteSeed(dir, "raw", WithChoice({0x00, 0, 0, 0, 128, 10}, std::vector<uint8_t>(600, 0x41)));
  return 0;
}
