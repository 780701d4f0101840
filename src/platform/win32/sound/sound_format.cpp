// The wave format conversion and the sound device result codes.
#include "platform/win32/sound/sound_format.h"

#include <dsound.h>

namespace qpz::plat {

// Converts wave formats between the platform's record and WAVEFORMATEX, and folds DirectSound
// result codes into the platform's own. The functions keep no state, so they may be called in any
// order and from different threads. The assertion ties kSoundFormatBytes to the packed size of the
// system's record.
static_assert(sizeof(WAVEFORMATEX) == kSoundFormatBytes, "the system's format record is 18 bytes");

WAVEFORMATEX ToWaveFormat(const SoundFormat& format) {
  WAVEFORMATEX w{};
  w.wFormatTag = static_cast<WORD>(format.tag);
  w.nChannels = static_cast<WORD>(format.channels);
  w.nSamplesPerSec = static_cast<DWORD>(format.samplesPerSec);
  w.nAvgBytesPerSec = static_cast<DWORD>(format.avgBytesPerSec);
  w.nBlockAlign = static_cast<WORD>(format.blockAlign);
  w.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
  w.cbSize = static_cast<WORD>(format.extraSize);
  return w;
}

// The 16-bit fields come back signed, but no bits are lost: a tag of 0xFFFE becomes -2 here, and
// ToWaveFormat turns -2 into 0xFFFE again.
SoundFormat FromWaveFormat(const WAVEFORMATEX& format) {
  SoundFormat f;
  f.tag = static_cast<int16_t>(format.wFormatTag);
  f.channels = static_cast<int16_t>(format.nChannels);
  f.samplesPerSec = static_cast<int32_t>(format.nSamplesPerSec);
  f.avgBytesPerSec = static_cast<int32_t>(format.nAvgBytesPerSec);
  f.blockAlign = static_cast<int16_t>(format.nBlockAlign);
  f.bitsPerSample = static_cast<int16_t>(format.wBitsPerSample);
  f.extraSize = static_cast<int16_t>(format.cbSize);
  return f;
}

int32_t SoundResult(HRESULT result) {
  if (SUCCEEDED(result)) return kSoundOk;
  // Some of these names are general COM codes, E_INVALIDARG and E_OUTOFMEMORY among them, so
  // failures from COM itself are sorted here too.
  switch (result) {
    case DSERR_INVALIDPARAM:
      return kSoundErrInvalidParam;
    case DSERR_NODRIVER:
      return kSoundErrNoDriver;
    case DSERR_UNINITIALIZED:
      return kSoundErrUninitialised;
    case DSERR_ALREADYINITIALIZED:
      return kSoundErrAlreadyInitialised;
    case DSERR_INVALIDCALL:
      return kSoundErrInvalidCall;
    case DSERR_CONTROLUNAVAIL:
      return kSoundErrControlUnavailable;
    case DSERR_PRIOLEVELNEEDED:
      return kSoundErrPriorityNeeded;
    case DSERR_OUTOFMEMORY:
      return kSoundErrOutOfMemory;
    default:
      return kSoundErrGeneric;
  }
}

}  // namespace qpz::plat
