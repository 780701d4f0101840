// Voice operations of the players that start in step with another voice
// (the drum voice and the click) and set a voice's level or pan while it
// plays.
#pragma once
#include <cstdint>

namespace qpz {

// Starts `slot` looping at the play cursor of `master`, so that both rings
// play the same offset: silenced, started, moved to the master's cursor,
// moved again by the lag measured after 6 ms, then its own volume again.
// With halveMaster the master's cursor counts stereo bytes and the slot's
// mono bytes. The sleeps are made outside OutputLock.
void StartInStepWith(int32_t slot, int32_t master, bool halveMaster);

// Sets a voice's volume field and, when the voice is created, its buffer's
// volume ("Fader1").
void SetVoiceVolume(int32_t slot, int32_t volume);
// Sets a voice's pan field and, when the voice is created, its buffer's pan
// and then its volume again ("Fader1").
void SetVoicePan(int32_t slot, int32_t pan);

}  // namespace qpz
