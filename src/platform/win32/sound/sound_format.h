// What the win32 sound services share: the platform's wave format record
// converted to and from the system's, and the system's result codes turned
// into the platform's.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "platform/sound.h"

namespace qpz::plat {

// Field by field: the platform's record is 20 bytes with its padding, the
// system's is packed to 18, so neither may stand for the other.
WAVEFORMATEX ToWaveFormat(const SoundFormat& format);
SoundFormat FromWaveFormat(const WAVEFORMATEX& format);

// A sound device result: kSoundOk for every success code, else the nearest
// platform error (kSoundErrGeneric for the unknown ones).
int32_t SoundResult(HRESULT result);

}  // namespace qpz::plat
