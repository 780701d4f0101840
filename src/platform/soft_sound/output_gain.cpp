// The master gain of the software sound device (see output_gain.h).
#include "platform/soft_sound/output_gain.h"

#include <atomic>

namespace qpz::plat {
namespace {

std::atomic<uint32_t> gSpeakers[2] = {0xFFFF, 0xFFFF};
std::atomic<uint32_t> gWaveOut[2] = {0xFFFF, 0xFFFF};

// 0xFFFF is full: unity rather than one step below it.
int64_t GainOf(uint32_t volume) { return volume >= 0xFFFF ? kUnityGain : static_cast<int64_t>(volume); }

}  // namespace

void SetSpeakersGain(uint32_t left, uint32_t right) {
  gSpeakers[0] = left;
  gSpeakers[1] = right;
}

void SetWaveOutGain(uint32_t left, uint32_t right) {
  gWaveOut[0] = left;
  gWaveOut[1] = right;
}

void OutputGain(int32_t* left, int32_t* right) {
  *left = static_cast<int32_t>(GainOf(gSpeakers[0].load()) * GainOf(gWaveOut[0].load()) / kUnityGain);
  *right = static_cast<int32_t>(GainOf(gSpeakers[1].load()) * GainOf(gWaveOut[1].load()) / kUnityGain);
}

}  // namespace qpz::plat
