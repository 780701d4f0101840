// The in-step start of a voice beside a playing master voice, and the level
// and pan changes of a playing voice.
#include "output/voice_sync.h"

#include "output/voice_calls.h"
#include "platform/system.h"

namespace qpz {
namespace {

// Starts one ring beside another at the same offset and changes the level or pan of a voice.
// StartInStepWith mutes only the buffer and leaves the volume field alone, so the field can supply
// the level at the end. In between, PlayCursor and SetCursor place the slot twice, since the first
// move alone leaves a lag.
int32_t PlayCursor(int32_t slot, const char* label) {
  int32_t play = 0;
  int32_t write = 0;
  BufferCall(slot, label, [&](plat::SoundBuffer* b) { return b->GetCurrentPosition(&play, &write); });
  return play;
}

void SetCursor(int32_t slot, int32_t offset) {
  BufferCall(slot, "Set D Pos", [&](plat::SoundBuffer* b) { return b->SetCurrentPosition(offset); });
}

}  // namespace

void StartInStepWith(int32_t slot, int32_t master, bool halveMaster) {
  if (!IsVoiceSlot(slot) || !IsVoiceSlot(master)) return;
  VoiceBuffer& v = Voice(slot);
  const int32_t length = v.length;
  auto masterCursor = [&] {
    const int32_t p = PlayCursor(master, "GetPos");
    // A 16-bit stereo frame takes 4 bytes and a mono frame 2, so master offset 8000 is the same
    // moment as mono offset 4000.
    return halveMaster ? p / 2 : p;
  };
  BufferCall(slot, "Fader1", [](plat::SoundBuffer* b) { return b->SetVolume(plat::kVolumeMin); });
  PlayVoice(slot);
  plat::SleepMs(6);
  {
    LockScope lock(kOutputLock);
    const int32_t p = masterCursor();
    SetCursor(slot, length > 0 ? p % length : 0);
  }
  plat::SleepMs(6);
  {
    LockScope lock(kOutputLock);
    const int32_t p1 = masterCursor();
    const int32_t p3 = PlayCursor(slot, "GetPos");
    // When the slot's cursor is the larger one, the master has wrapped, so one length is added.
    // With length 1000, p1 100 and p3 900 the lag is 200; if the master has reached 110 by the
    // next reading, the slot is set to 310.
    const int64_t lag = p1 >= p3 ? static_cast<int64_t>(p1) - p3 : static_cast<int64_t>(p1) + length - p3;
    const int64_t p = masterCursor();
    if (length > 0) SetCursor(slot, static_cast<int32_t>((p + lag) % length));
  }
  plat::SleepMs(12);
  BufferCall(slot, "Fader1", [&](plat::SoundBuffer* b) { return b->SetVolume(v.volume); });
}

void SetVoiceVolume(int32_t slot, int32_t volume) {
  if (!IsVoiceSlot(slot)) return;
  VoiceBuffer& v = Voice(slot);
  v.volume = volume;
  if (v.created == 1) BufferCall(slot, "Fader1", [&](plat::SoundBuffer* b) { return b->SetVolume(volume); });
}

void SetVoicePan(int32_t slot, int32_t pan) {
  if (!IsVoiceSlot(slot)) return;
  VoiceBuffer& v = Voice(slot);
  v.pan = pan;
  if (v.created != 1) return;
  LockScope lock(kOutputLock);
  BufferCall(slot, "Pan1", [&](plat::SoundBuffer* b) { return b->SetPan(pan); });
  BufferCall(slot, "Fader1", [&](plat::SoundBuffer* b) { return b->SetVolume(v.volume); });
}

}  // namespace qpz
