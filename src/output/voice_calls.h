// Helpers shared by the voice operations (not for other subsystems).
#pragma once
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/locks.h"
#include "output/voices.h"

namespace qpz {

inline SoundOutput& Sound() { return gEngine.sound; }
inline VoiceBuffer& Voice(int32_t slot) { return gEngine.sound.Voices[slot]; }
inline bool IsVoiceSlot(int32_t slot) { return slot >= kFirstVoice && slot <= kLastVoice; }
inline bool DeviceIsOpen() { return gEngine.sound.DeviceOpen == 1; }

// Stores a sound call's result in LastResult; a failure is reported with the
// label. Returns true on success.
inline bool SoundCall(int32_t result, const char* label) {
  gEngine.sound.LastResult = result;
  if (plat::SoundFailed(result)) {
    ReportSoundError(label);
    return false;
  }
  return true;
}

// Runs one call on a voice's buffer inside OutputLock; skipped while the
// buffer is absent.
template <typename F>
void BufferCall(int32_t slot, const char* label, F&& call) {
  LockScope lock(kOutputLock);
  plat::SoundBuffer* b = Voice(slot).buffer;
  if (b != nullptr) SoundCall(call(b), label);
}

}  // namespace qpz
