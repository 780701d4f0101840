// The test seams of the software sound device: what tests and benchmarks use
// to drive it and to read it back. Nothing in the engine uses them, so a
// build over the system's own sound service leaves this header and its
// definitions (sound_device.cpp) out and still links.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace qpz::plat {

// Counters of the software device since the process started.
struct SoundStats {
  int64_t framesRendered = 0;  // frames the mixer produced for any sink
  int32_t underruns = 0;       // times a sink ran dry and was restarted
  int32_t devicesOpened = 0;   // successful Initialize calls
  int32_t primaryFormatSets = 0;
  int32_t longestSinkGapMs = 0;  // real-time sinks: longest delay of a period
};
SoundStats GetSoundStats();

// Replaces QPZ_AUDIO for devices created from now on; an empty string
// restores the environment's choice.
void SetSoundSinkOverride(const std::string& setting);
// Makes the next `count` SoundDevice::Create calls fail as if the system
// had no sound driver ready (0 ends it).
void FailNextSoundDeviceCreations(int32_t count);
// The format a newly initialised device's primary buffer reports (the output
// format the system starts with); rate 0 restores 44 100 Hz 16-bit stereo.
void SetInitialPrimaryFormat(int32_t rate, int16_t bits, int16_t channels);
// With the "manual" sink: renders `frames` frames of the open device now and
// returns them (interleaved stereo). Empty when no manual device is open.
// A wave input on this clock moves on by as much, with or without a device.
std::vector<int16_t> AdvanceManualSound(int32_t frames);
// The file name the next ALSA device opened loads libasound from (an empty
// name: the library the build found); a name that does not load makes every
// ALSA device fail to open, as on a machine without libasound.
void SetAlsaLibraryName(const std::string& name);
// Renders `frames` frames of every playing buffer of `device` into `out`
// without a sink (the mixer alone; benchmarks use it).
void RenderSoundForTest(SoundDevice* device, int16_t* out, int32_t frames);

}  // namespace qpz::plat
