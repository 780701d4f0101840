// The test seams of the wave input, the wave output and the mixer of this
// layer: what tests use to choose the machine they stand for. Nothing in the
// engine uses them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::plat {

// Wave input (wave_in.cpp).
// Replaces QPZ_AUDIO_IN for inputs opened from now on; an empty string
// restores the environment's choice.
void SetWaveInOverride(const std::string& setting);
// A half-duplex card: while an output device is open, opening the input
// fails with kWaveErrAllocated.
void SetWaveInHalfDuplex(bool halfDuplex);
// Makes the next `count` opens fail with kWaveErrAllocated (0 ends it).
void FailNextWaveInOpens(int32_t count);

// Wave output (wave_out.cpp).
// Replaces QPZ_AUDIO_CAPS from now on; an empty string restores the
// environment's choice. Also sets every device back to full volume.
void SetWaveOutCapsOverride(const std::string& setting);

// Mixer (mixer.cpp).
// Replaces QPZ_MIXER for mixers opened from now on; empty restores it.
void SetMixerOverride(const std::string& setting);
// Puts the virtual mixer back as the machine starts: every volume full,
// nothing muted, the wave-input destination with one microphone source.
void ResetVirtualMixer();
// The source lines of the virtual mixer's wave-input destination, by
// component type (a card without a microphone input, say); resets the
// volumes as ResetVirtualMixer does.
void SetVirtualRecordingSources(const std::vector<uint32_t>& componentTypes);

}  // namespace qpz::plat
