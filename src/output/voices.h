// The voice operations other subsystems call (the arrangement's output,
// the play clock, the tear-down).
#pragma once
#include <cstdint>

namespace qpz {

// Zeroes the 29 voice slots and VoicesInitialised (AInit, step 10).
void ZeroVoiceTable();
// Fills the table with every slot's format, description and defaults.
void InitVoiceTable();
// DCloseAll: releases every voice and the device.
int32_t CloseAllVoices();
// DPlayUpdate: one output streaming pass.
int32_t DPlayUpdatePass();
// DGetZeit: measures a voice's play position (bytes of its own format).
int32_t MeasureVoicePosition(int32_t slot);
// Releases one voice's buffer.
void ReleaseVoice(int32_t slot);
// Starts a loop stream over a ring (the arrangement: MixRing on voice 1).
void StartLoopStream(const int16_t* ring, int32_t ringBytes, int32_t writeLimit, int32_t continuous,
                     int32_t slot);
// True when no output device could be created (the mix step then publishes
// no write limit).
bool OutputDeviceAbsent();

}  // namespace qpz
