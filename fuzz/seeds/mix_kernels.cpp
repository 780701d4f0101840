// Writes seed files for fuzz_mix_kernels: control bytes for a compressed and
// a WAV pass near the ring end, followed by code streams or sample bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  // format index, pan, track volume (2), event volume, accumulator (2),
  // first flag, position, dictionary flag, read offset, source cut, 4 chunk lengths.
  const std::vector<uint8_t> compressed = {0, 0, 0, 32, 16, 0, 1, 1, 3, 1, 0, 0, 40, 90, 13, 200};
  std::vector<uint8_t> codes = compressed;
  for (int i = 0; i < 60; ++i) codes.insert(codes.end(), {0xF5, static_cast<uint8_t>(i), 130, 140, static_cast<uint8_t>(i), 0x00, 0xFF, 120});
  codes.insert(codes.end(), {0xFE, 250, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 250, 251});
  qpz::seeds::WriteSeed(dir, "codes", codes);
  std::vector<uint8_t> wav = {7, 210, 0, 64, 16, 0, 0, 0, 5, 0, 1, 3, 100, 37, 250, 3};
  for (int i = 0; i < 3000; ++i) wav.push_back(static_cast<uint8_t>(i * 31));
  qpz::seeds::WriteSeed(dir, "samples", wav);
  return 0;
}
