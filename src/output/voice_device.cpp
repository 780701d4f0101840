// Opening the sound device, creating and releasing voices, preparing and
// starting a voice.
#include "output/player_hooks.h"
#include "output/voice_calls.h"
#include "platform/system.h"

namespace qpz {
namespace {

// Opens the sound device on demand and takes a voice through its life: buffer creation, loading,
// looped playing and release. DStartImpl opens the device if it is closed and then creates the
// slot's buffer. PrepareVoice does nothing while the device is closed, so a DStartImpl call has to
// come first; it resets the voice, sets its controls and lets FillVoice write the first bytes,
// after which PlayVoice starts the loop. The device itself is kept in slot 0 of the shared table.
// Releasing takes kPlayerLock first and kOutputLock inside it, an order to keep.
constexpr int kDeviceAttempts = 3;

// Steps 4 to 8 of the device opening, after Initialize succeeded.
void SetUpPrimary() {
  SoundOutput& s = Sound();
  VoiceBuffer& v0 = s.Voices[0];
  const intptr_t window = gEngine.config.HostWindow;
  // Each device call takes kOutputLock for itself, so this helper does not hold the lock between
  // steps or during the sleep below. A null device skips the step.
  auto deviceCall = [&](const char* label, auto&& call) {
    LockScope lock(kOutputLock);
    if (plat::SoundDevice* d = v0.device; d != nullptr) SoundCall(call(d), label);
  };
  deviceCall("DS-C-Level", [&](plat::SoundDevice* d) { return d->SetCooperativeLevel(window, plat::kLevelNormal); });
  deviceCall("Create Buffer0", [&](plat::SoundDevice* d) { return d->CreateSoundBuffer(&v0.description, &v0.buffer); });
  // Cleared before the query, so that a GetFormat that fills nothing in leaves 0 Hz and 0 bits,
  // which the test below treats as a mismatch.
  v0.deviceFormat.samplesPerSec = 0;
  v0.deviceFormat.bitsPerSample = 0;
  BufferCall(0, "GetFormat0", [&](plat::SoundBuffer* b) {
    return b->GetFormat(&v0.deviceFormat, plat::kSoundFormatBytes, nullptr);
  });
  if (v0.deviceFormat.bitsPerSample != 16 || v0.deviceFormat.samplesPerSec != 44100) {
    // As in DirectSound, the primary buffer's format may be set only at priority level, so the
    // level is raised for SetFormat and lowered again after it.
    deviceCall("DS-C-Level",
               [&](plat::SoundDevice* d) { return d->SetCooperativeLevel(window, plat::kLevelPriority); });
    BufferCall(0, "SetFormat0", [&](plat::SoundBuffer* b) { return b->SetFormat(&v0.format); });
    plat::SleepMs(6);
    deviceCall("DS-C-Level", [&](plat::SoundDevice* d) { return d->SetCooperativeLevel(window, plat::kLevelNormal); });
  }
  s.DeviceOpen = 1;
}

// Step 2 of DStart. Returns false when DStart must return at once.
bool OpenDevice() {
  SoundOutput& s = Sound();
  VoiceBuffer& v0 = s.Voices[0];
  // Read before InitVoiceTable, which sets the mark to 1; afterwards a first opening could no
  // longer be told from a reopening.
  const int16_t wasInitialised = s.VoicesInitialised;
  InitVoiceTable();
  // The platform needs no per-thread initialisation before a device is
  // created, so the initialisation calls around the attempts are empty.
  bool created = false;
  {
    LockScope lock(kOutputLock);
    for (int attempt = 0; attempt < kDeviceAttempts && !created; ++attempt) {
      plat::SoundDevice* device = nullptr;
      s.LastResult = plat::SoundDevice::Create(&device);
      v0.device = device;
      created = !plat::SoundFailed(s.LastResult);
    }
  }
  if (!created) {
    v0.device = nullptr;
    SetStatusBits(kStatusOutputFailed);
    ReportSoundError("CoCreate");
    // Only a table that was already filled ends the opening here. On the first opening the code
    // goes on without a device: deviceCall skips a null device, and SetUpPrimary still sets
    // DeviceOpen to 1.
    if (wasInitialised == 1) return false;
  }
  if (plat::SoundDevice* device = v0.device; device != nullptr) {
    int32_t result = 0;
    {
      LockScope lock(kOutputLock);
      result = device->Initialize(nullptr);
    }
    if (!SoundCall(result, "Init")) {
      // The device object is let go so that the next attempt does not leak
      // it.
      LockScope lock(kOutputLock);
      device->Release();
      v0.device = nullptr;
      SetStatusBits(kStatusOutputFailed);
      return false;
    }
  }
  SetUpPrimary();
  return true;
}

}  // namespace

int32_t DStartImpl(int32_t slot) {
  SoundOutput& s = Sound();
  if (s.RecordingActive != 0) return Status();
  if (s.DeviceOpen == 0 && !OpenDevice()) return Status();
  // A slot that IsVoiceSlot rejects can still open the device above but gets no buffer. The
  // created test keeps a repeated call from making a second buffer over the first.
  if (s.DeviceOpen == 1 && IsVoiceSlot(slot) && Voice(slot).created == 0) {
    VoiceBuffer& v = Voice(slot);
    {
      LockScope lock(kOutputLock);
      plat::SoundDevice* device = s.Voices[0].device;
      if (device != nullptr) SoundCall(device->CreateSoundBuffer(&v.description, &v.buffer), "Create Buffer2");
    }
    v.created = 1;
    ClearStatusBits(kStatusOutputFailed);
  }
  return Status();
}

void ReleaseVoice(int32_t slot) {
  if (slot < 0 || slot > kLastVoice) return;
  // The streaming pass must not be inside this voice's buffer while it goes.
  LockScope player(kPlayerLock);
  VoiceBuffer& v = Voice(slot);
  if (!DeviceIsOpen() || v.created != 1) return;
  v.created = 0;
  BufferCall(slot, "Stop2", [](plat::SoundBuffer* b) { return b->SetVolume(plat::kVolumeMin); });
  BufferCall(slot, "Stop2", [](plat::SoundBuffer* b) { return b->Stop(); });
  {
    LockScope lock(kOutputLock);
    if (v.buffer != nullptr) SoundCall(v.buffer->Release(), "Release");
    v.buffer = nullptr;
  }
  v.created = 0;
  // Only the streaming and position fields go back to their start values. Frequency, volume and
  // pan stay, so a voice created again gets them back from PrepareVoice.
  v.loopLength = 0;
  v.mode = kModePlain;
  v.position = 0;
  v.finished = 0;
  v.lastPlayCursor = 0;
  v.wrapCount = 0;
  if (slot == kArrangementVoice) {
    // The arrangement starts again from stream position 0, so its clock
    // does too.
    Sound().PublishedPosition = 0;
    Sound().MeasuredPosition = 0;
  }
}

int32_t CloseAllVoices() {
  SoundOutput& s = Sound();
  if (!DeviceIsOpen()) return 1;
  if (gEngine.worker.LocksReady == 0) return 0;
  LockScope player(kPlayerLock);
  for (int32_t slot = kFirstVoice; slot <= kLastVoice; ++slot) {
    if (Hooks().closeFilePlayer != nullptr) Hooks().closeFilePlayer(slot);
    Voice(slot).loopLength = 0;
    Voice(slot).mode = kModePlain;
    // ReleaseVoice takes kPlayerLock again on this thread, so that lock has to allow nested entry.
    if (Voice(slot).created == 1) ReleaseVoice(slot);
  }
  {
    LockScope lock(kOutputLock);
    VoiceBuffer& v0 = s.Voices[0];
    if (v0.buffer != nullptr) s.LastResult = v0.buffer->Release();
    v0.buffer = nullptr;
    if (plat::SoundDevice* d = v0.device; d != nullptr) s.LastResult = d->Release();
    v0.device = nullptr;
    if (plat::SoundFailed(s.LastResult)) ReportSoundError("Release Sound");
  }
  s.DeviceOpen = 0;
  return 0;
}

void PrepareVoice(const int16_t* source, int32_t bytes, int32_t continuous, int32_t slot) {
  if (!DeviceIsOpen() || !IsVoiceSlot(slot)) return;
  DStartImpl(slot);
  VoiceBuffer& v = Voice(slot);
  v.source = source;
  v.continuous = continuous;
  // The write counter gives FillVoice its ring offset, so 0 here belongs with the cursor set to 0
  // below: the first byte written is the first one played.
  v.written = 0;
  v.finished = 0;
  {
    LockScope lock(kOutputLock);
    BufferCall(slot, "Pitch", [&](plat::SoundBuffer* b) { return b->SetFrequency(v.frequency); });
    BufferCall(slot, "Set C Pos", [](plat::SoundBuffer* b) { return b->SetCurrentPosition(0); });
    // kSilencedPan is 10001, one past DirectSound's right limit of 10000. It marks a muted voice
    // and is never sent as a pan.
    if (v.pan == kSilencedPan) {
      BufferCall(slot, "Fader1", [](plat::SoundBuffer* b) { return b->SetVolume(plat::kVolumeMin); });
    } else {
      BufferCall(slot, "Pan1", [&](plat::SoundBuffer* b) { return b->SetPan(v.pan); });
      BufferCall(slot, "Fader1", [&](plat::SoundBuffer* b) { return b->SetVolume(v.volume); });
    }
    // A master volume other than 0 replaces the level just set, even the minimum of a silenced
    // pan; 0 leaves that level alone.
    if (slot == kArrangementVoice && Sound().MasterVolume != 0) {
      BufferCall(slot, "Fader1", [](plat::SoundBuffer* b) { return b->SetVolume(Sound().MasterVolume); });
    }
  }
  FillVoice(bytes, slot);
}

void PlayVoice(int32_t slot) {
  if (!DeviceIsOpen() || !IsVoiceSlot(slot)) return;
  LockScope lock(kOutputLock);
  if (slot == kArrangementVoice && Sound().MasterVolume != 0) {
    BufferCall(slot, "Fader1", [](plat::SoundBuffer* b) { return b->SetVolume(Sound().MasterVolume); });
  }
  BufferCall(slot, "Play", [](plat::SoundBuffer* b) { return b->Play(0, 0, plat::kPlayLooping); });
}

}  // namespace qpz
