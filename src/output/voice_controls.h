// The controls common to every voice (master fader, pitch, pause and
// resume) and the play position of a voice, which is the play clock.
#pragma once
#include <cstdint>

namespace qpz {

int32_t ASetFaderImpl(int32_t fader);
int32_t ASetPitchImpl(int32_t pitch);
int32_t PauseAllVoices();   // RWavePause1
int32_t ResumeAllVoices();  // RWavePause2

// The position algorithm of one slot (callers hold ClockLock).
int32_t MeasureVoicePosition(int32_t slot);
// DGetZeit: the play position of a slot in bytes of its own format; slot 111
// measures slot 1 even while the mix step is off; 0 or less measures 2..28.
int32_t DGetZeitImpl(int32_t slot);

}  // namespace qpz
