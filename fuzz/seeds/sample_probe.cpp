// Seeds of fuzz_sample_probe: WAV files the engine reads as they stand
// (mono, stereo, 8-bit, 22 050 Hz), layouts it does not (a chunk before the
// data, one after it, a longer format chunk, a cut file, float and
// extensible formats, 48 kHz), the 92-byte file whose chunk size of
// 0xFFFFFFF8 once made a 32-bit chunk walk stand still, and the magic of a
// compressed sample, FLAC and Ogg.
#include <string>
#include <vector>

#include "formats/byte_fields.h"
#include "sample_seeds.h"
#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace qpz::seeds;
  const std::string dir = argv[1];
  const std::vector<uint8_t> wav = SeedWav(SeedTone(200));
  WriteSeed(dir, "canonical.wav", wav);
  WriteSeed(dir, "stereo.wav", SeedWav(SeedTone(200), 2));
  std::vector<uint8_t> rate = wav;
  rate[24] = 0x22;  // 22050 Hz, 8-bit
  rate[25] = 0x56;
  rate[34] = 8;
  WriteSeed(dir, "22k-8bit.wav", rate);
  WriteSeed(dir, "list.wav", WithListChunk(wav, 40));
  std::vector<uint8_t> after = wav;
  after.insert(after.end(), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
  WriteSeed(dir, "chunk-after.wav", after);
  std::vector<uint8_t> fmt18 = wav;
  fmt18[16] = 18;
  fmt18.insert(fmt18.begin() + 36, {0, 0});
  WriteSeed(dir, "fmt18.wav", fmt18);
  std::vector<uint8_t> cut = wav;
  cut.resize(100);
  WriteSeed(dir, "cut.wav", cut);
  std::vector<uint8_t> float32 = wav;
  float32[20] = 3;
  float32[34] = 32;
  WriteSeed(dir, "float.wav", float32);
  std::vector<uint8_t> extensible = wav;
  extensible[20] = 0xFE;
  extensible[21] = 0xFF;
  WriteSeed(dir, "extensible.wav", extensible);
  std::vector<uint8_t> rate48 = wav;
  qpz::StoreLe32(rate48.data() + 24, 48000);
  WriteSeed(dir, "48k.wav", rate48);
  // RIFF, WAVE, a "junk" chunk of size 0xFFFFFFF8, then padding to 92 bytes.
  std::vector<uint8_t> hang = {'R', 'I', 'F', 'F', 84, 0, 0, 0, 'W', 'A', 'V', 'E',
                               'j', 'u', 'n', 'k', 0xF8, 0xFF, 0xFF, 0xFF};
  hang.resize(92, 0);
  WriteSeed(dir, "huge-chunk.wav", hang);
  WriteSeed(dir, "kick.smp", SeedCompressed(SeedTone(100), "kick.smp"));
  WriteSeed(dir, "magic.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34});
  WriteSeed(dir, "magic.ogg", {'O', 'g', 'g', 'S', 0, 2});
  return 0;
}
