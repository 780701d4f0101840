// Writes seed files for fuzz_stretch: mono 16-bit WAV files plain, with a
// stored segment table (fitting and overrunning), stereo, and for the
// fixed-ratio mode with a segment file in front.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "seed_file.h"
#include "support/le_bytes.h"

namespace {

using qpz::test::Put16;
using qpz::test::Put32;
using qpz::test::PutTag;

// `samples` counts 16-bit values over all channels, not frames: 800 with two channels make 400
// stereo frames. An empty `table` leaves out the LIST chunk.
std::vector<uint8_t> Wav(uint16_t channels, size_t samples, const std::vector<int16_t>& table) {
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  Put32(b, static_cast<uint32_t>(36 + samples * 2));
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, channels);
  Put32(b, 44100);
  Put32(b, 44100u * 2 * channels);
  Put16(b, static_cast<uint16_t>(2 * channels));
  Put16(b, 16);
  PutTag(b, "data");
  Put32(b, static_cast<uint32_t>(samples * 2));
  // The sine goes through int16_t first, because converting a negative double straight to an
  // unsigned type is undefined.
  for (size_t i = 0; i < samples; ++i) Put16(b, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.07))));
  if (!table.empty()) {
    PutTag(b, "LIST");
    // Counts INFO, ICMT and its size field (12 bytes) plus the 20 + 2n of the comment body; four
    // entries give 40 here and 28 below.
    Put32(b, static_cast<uint32_t>(32 + 2 * table.size()));
    PutTag(b, "INFO");
    PutTag(b, "ICMT");
    Put32(b, static_cast<uint32_t>(20 + 2 * table.size()));
    PutTag(b, "Vuro");
    // With the four-byte tag these spaces make the fixed 20 bytes in front of the entries.
    b.insert(b.end(), 16, ' ');
    for (int16_t e : table) Put16(b, static_cast<uint16_t>(e));
  }
  return b;
}

// The segment length travels in one byte, so `segments` may hold at most 255 bytes; the WAV starts
// at offset 2 plus that length.
std::vector<uint8_t> With(uint8_t mode, const std::vector<uint8_t>& segments, const std::vector<uint8_t>& wav) {
  std::vector<uint8_t> b = {mode, static_cast<uint8_t>(segments.size())};
  b.insert(b.end(), segments.begin(), segments.end());
  b.insert(b.end(), wav.begin(), wav.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  qpz::seeds::WriteSeed(dir, "plain", With(1, {}, Wav(1, 1500, {})));
  // Without their signs the entries add up to 1200, exactly the sample count; in the next seed
  // they reach 60500 against 1100 samples.
  qpz::seeds::WriteSeed(dir, "table", With(3, {}, Wav(1, 1200, {300, -300, 300, 300})));
  qpz::seeds::WriteSeed(dir, "overrun", With(5, {}, Wav(1, 1100, {30000, -30000, 500})));
  qpz::seeds::WriteSeed(dir, "stereo", With(0, {}, Wav(2, 800, {})));
  qpz::seeds::WriteSeed(dir, "segments", With(6, {0xF4, 0x01, 0x0C, 0xFE, 0x30, 0x75}, Wav(1, 1400, {})));
  qpz::seeds::WriteSeed(dir, "resample", With(0x86, {}, Wav(1, 1000, {})));
  return 0;
}
