// The master fader, the common pitch, pause and resume, and the play
// position of a voice.
#include "output/voice_controls.h"

#include "output/player_hooks.h"
#include "output/voice_calls.h"

namespace qpz {
namespace {

constexpr int32_t kJitterBytes = 46000;  // a smaller backward step is not a wrap
constexpr int32_t kNominalPitch = 37800;  // pitch 6300 gives 44 100 Hz
constexpr int32_t kAnyVoiceSlot = 111;

// Calls `call` on the buffer of every created voice.
template <typename F>
void ForEachCreated(const char* label, F&& call) {
  for (int32_t slot = kFirstVoice; slot <= kLastVoice; ++slot) {
    if (Voice(slot).created == 1) BufferCall(slot, label, call);
  }
}

}  // namespace

int32_t ASetFaderImpl(int32_t fader) {
  SoundOutput& s = Sound();
  if (fader < 10) {
    s.MasterVolume = 0;
  } else if (fader >= 30000) {
    s.MasterVolume = -4000;
  } else {
    s.MasterVolume = (fader * -10000 / 6) / 32768;
  }
  if (DeviceIsOpen()) {
    BufferCall(kArrangementVoice, "Fader1", [&](plat::SoundBuffer* b) { return b->SetVolume(s.MasterVolume); });
  }
  return 1;
}

int32_t ASetPitchImpl(int32_t pitch) {
  // Wraps like the 32-bit sum it is; no range check (the device refuses what
  // it cannot play).
  const auto hz = static_cast<int32_t>(static_cast<uint32_t>(pitch) + static_cast<uint32_t>(kNominalPitch));
  const bool stretching = Hooks().stretchMode != nullptr && Hooks().stretchMode() != 0;
  for (int32_t slot = kFirstVoice; slot <= kLastVoice; ++slot) {
    VoiceBuffer& v = Voice(slot);
    v.frequency = hz;
    if (v.created != 1 || !DeviceIsOpen()) continue;
    if (slot == kPlayerVoice && stretching) continue;
    BufferCall(slot, "Pitch", [&](plat::SoundBuffer* b) { return b->SetFrequency(hz); });
  }
  return 1;
}

int32_t PauseAllVoices() {
  if (!DeviceIsOpen()) return 1;
  ForEachCreated("Play0", [](plat::SoundBuffer* b) { return b->Stop(); });
  return 1;
}

int32_t ResumeAllVoices() {
  if (!DeviceIsOpen()) return 1;
  ForEachCreated("Play1", [](plat::SoundBuffer* b) { return b->Play(0, 0, plat::kPlayLooping); });
  return 1;
}

int32_t MeasureVoicePosition(int32_t slot) {
  SoundOutput& s = Sound();
  s.Voices[kArrangementVoice].position = s.PublishedPosition;
  if (!DeviceIsOpen() || !IsVoiceSlot(slot)) return 0;
  VoiceBuffer& v = Voice(slot);
  if (v.created != 1) {
    v.position = 0;
    return 0;
  }
  s.LastResult = 0;
  int32_t play = 0;
  int32_t write = 0;
  bool ok = true;
  {
    LockScope lock(kOutputLock);
    if (v.buffer != nullptr) ok = SoundCall(v.buffer->GetCurrentPosition(&play, &write), "DTime");
  }
  // A buffer that has not played reports both cursors at 0. A playing one
  // may stand exactly at its ring start (its write cursor is then ahead of
  // it): that is a position like any other, and skipping it would leave the
  // voice unfilled while the cursor lingers there.
  if (!ok || play < 0 || write <= 0) return v.position;
  if (play < v.lastPlayCursor && play + kJitterBytes < v.lastPlayCursor) ++v.wrapCount;
  v.lastPlayCursor = play;
  int64_t pos = static_cast<int64_t>(v.wrapCount) * v.length + play;
  if (v.position > pos) pos = v.position;
  pos &= ~int64_t{3};
  const auto measured = static_cast<int32_t>(pos);
  if (slot == kArrangementVoice) {
    s.MeasuredPosition = measured;
    if (gEngine.params.ParamTable[kParamMixStep] == 1) s.PublishedPosition = measured;
  } else {
    v.position = measured;
  }
  return v.position;
}

int32_t DGetZeitImpl(int32_t slot) {
  SoundOutput& s = Sound();
  s.Voices[kArrangementVoice].position = s.PublishedPosition;
  if (!DeviceIsOpen() || gEngine.worker.LocksReady == 0) return 0;
  if (gEngine.params.ParamTable[kParamMixStep] != 1 && slot == kArrangementVoice) return s.PublishedPosition;
  if (slot == kAnyVoiceSlot) slot = kArrangementVoice;
  LockScope clock(kClockLock);
  if (slot >= kFirstVoice) return MeasureVoicePosition(slot);
  for (int32_t other = kArrangementVoice + 1; other <= kLastVoice; ++other) MeasureVoicePosition(other);
  return s.PublishedPosition;
}

}  // namespace qpz
