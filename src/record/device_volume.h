// The output device probe (ADevice), the system playback volume (ALautSet,
// ALautGet) and the mixer line lookup that the microphone level shares.
#pragma once
#include <cstdint>

#include "platform/mixer.h"

namespace qpz {

// Host volume scale: 0 silent ... 32 768 full.
constexpr int32_t kFullVolume = 32768;

enum class MixerLookup { kNoMixer, kNoLine, kNoControl, kFound };

// A control found by FindMixerControl, with its current values.
struct FoundControl {
  static constexpr uint32_t kMaxChannels = 16;
  plat::MixerControl control;
  uint32_t channels = 0;  // the line's channel count, 1 for a uniform control
  uint32_t values[kMaxChannels] = {};
  bool valuesRead = false;
};

// The control of `controlType` on the source line of `sourceType` of the
// destination of `destinationType`; when no source has that type, on the
// source line read last (the destination itself when it has none).
MixerLookup FindMixerControl(uint32_t destinationType, uint32_t sourceType, uint32_t controlType, FoundControl* found);
// Sets the first and the last channel of a found control to the share
// `level` (0 ... 32 768) of its bounds, and writes the values back.
void SetControlLevel(FoundControl* found, int32_t level);
// The mean of the first and the last channel on the 0 ... 32 768 scale.
int32_t ControlLevel(const FoundControl& found);
// The level of a line's volume control: 1 without a mixer, full volume when
// the line or its control is missing.
int32_t LineVolumeLevel(uint32_t destinationType, uint32_t sourceType);

int32_t ADeviceImpl();
int32_t ALautSetImpl(int32_t volume);
int32_t ALautGetImpl();

}  // namespace qpz
