// Sample file images the seed writers of the header, duration and decoder
// targets share: WAV files with varied layouts and encoded samples.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/byte_fields.h"
#include "formats/encoder.h"
#include "formats/wav_header.h"

namespace qpz::seeds {

inline std::vector<int16_t> SeedTone(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(9000 * std::sin(0.05 * static_cast<double>(i)));
  return s;
}

// The engine's own header in front of `samples`, then edits to its fields.
inline std::vector<uint8_t> SeedWav(const std::vector<int16_t>& samples, int channels = 1) {
  uint8_t header[kWavHeaderBytes];
  MakeWavHeader(header, channels, static_cast<int32_t>(samples.size() * 2));
  std::vector<uint8_t> b(header, header + kWavHeaderBytes);
  for (int16_t s : samples) {
    b.push_back(static_cast<uint8_t>(s));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return b;
}

// A chunk of `bytes` bytes inserted before "data" (the format chunk keeps 16).
inline std::vector<uint8_t> WithListChunk(std::vector<uint8_t> wav, uint32_t bytes) {
  std::vector<uint8_t> chunk = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
  StoreLe32(chunk.data() + 4, bytes - 8);
  chunk.resize(bytes, 'x');
  wav.insert(wav.begin() + 36, chunk.begin(), chunk.end());
  StoreLe32(wav.data() + 4, static_cast<uint32_t>(wav.size() - 8));
  return wav;
}

inline std::vector<uint8_t> SeedCompressed(const std::vector<int16_t>& samples, const char* text) {
  auto state = std::make_unique<EncoderState>();
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) StoreLe16(bytes.data() + 2 * i, static_cast<uint16_t>(samples[i]));
  EncodeSource src{bytes.data(), static_cast<int32_t>(samples.size()), 44100, text};
  std::vector<uint8_t> out(CompressedBound(src));
  out.resize(EncodeCompressed(*state, src, out.data()));
  return out;
}

// The choice bytes a harness reads first, then the sample file.
inline std::vector<uint8_t> WithChoice(const std::vector<uint8_t>& choice, std::vector<uint8_t> file) {
  file.insert(file.begin(), choice.begin(), choice.end());
  return file;
}

}  // namespace qpz::seeds
