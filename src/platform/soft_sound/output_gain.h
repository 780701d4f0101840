// The master gain of the software sound device: the product of the virtual
// mixer's speakers volumes and the wave-output volume, so that a volume set
// through either is heard. Full volume leaves the stream unchanged.
#pragma once
#include <cstdint>

namespace qpz::plat {

constexpr int32_t kUnityGain = 65536;  // Q16

// Volumes 0 ... 65 535 per channel.
void SetSpeakersGain(uint32_t left, uint32_t right);
void SetWaveOutGain(uint32_t left, uint32_t right);
// The gain the mixer applies to each channel, Q16.
void OutputGain(int32_t* left, int32_t* right);

}  // namespace qpz::plat
