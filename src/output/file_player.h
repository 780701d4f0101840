// The file player: a prepared sound file (raw 16-bit at the voice's format)
// played once or looped on a voice chosen by the host, mapped whole and
// streamed by the output streaming. Voices 10 to 25 play the drum machine's
// sounds: they take the drum's pan and write its peaks ahead into the
// drum machine's level display.
#pragma once
#include <cstdint>

namespace qpz {

// DPlayFile: 1; 0 while the locks do not exist. Does nothing (1) during a
// mix export, while recording, or for a slot outside 1..28.
int32_t PlayFileOnVoice(const char* fileName, int32_t loop, int32_t slot);
// DPlayFileCheck: 1 while the slot's play position has not passed the end of
// its file; 0 after it, without a file, or for a slot outside 1..28.
int32_t FileVoiceCheck(int32_t slot);
// DPlayFileClose: 0 when closed; 1 when the device is not open, the slot has
// no file or is outside 1..28; 0 while the locks do not exist.
int32_t CloseFileVoice(int32_t slot);

}  // namespace qpz
