// The 44-byte PCM WAV header the engine writes in front of its files.
#pragma once
#include <cstdint>

namespace qpz {

constexpr int kWavHeaderBytes = 44;

// Fills the header of 44.1 kHz 16-bit PCM with 1 or 2 channels and
// dataBytes of sample data.
void MakeWavHeader(uint8_t (&out)[kWavHeaderBytes], int channels, int32_t dataBytes);

}  // namespace qpz
