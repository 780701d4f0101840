// The voice table and the sound device: the table's start-up state, the
// pan mapping and the error label; opening the device, creating and
// releasing voices, preparing and starting a voice.
#include "output/voices.h"

#include "output/player_hooks.h"
#include "output/streaming.h"
#include "output/voice_calls.h"
#include "platform/system.h"

namespace qpz {

// Keeps the voice records from start-up to release and gives the players slot-checked access to
// their fields. ZeroVoiceTable empties the table, InitVoiceTable fills it, and DStartImpl opens
// the device through OpenDevice before it creates a slot's buffer. The usual path is then
// PrepareVoice, which loads the ring through FillVoice, and PlayVoice, which loops it, until
// ReleaseVoice or CloseAllVoices ends it. The records and the DeviceOpen mark are shared through
// Sound(). Where both locks are held, kPlayerLock is taken before kOutputLock; the opposite order
// would risk a deadlock.
void ZeroVoiceTable() {
  SoundOutput& s = Sound();
  // A device opened before the engine was ready (DStart before AInit) could
  // not be closed through the locks; let it go here rather than leak it.
  for (VoiceBuffer& v : s.Voices) {
    if (v.buffer != nullptr) v.buffer->Release();
  }
  if (plat::SoundDevice* d = s.Voices[kPrimaryVoice].device; d != nullptr) d->Release();
  for (VoiceBuffer& v : s.Voices) v = VoiceBuffer{};
  s.VoicesInitialised = 0;
  s.DeviceOpen = 0;
  s.PublishedPosition = 0;
  s.MeasuredPosition = 0;
  s.OutputStartedMark = -1;
}

void InitVoiceTable() {
  SoundOutput& s = Sound();
  // A filled table is left as it is, so reopening the device keeps each voice's pitch, level and
  // pan. It also means that a later change of BeatBytes does not reach the lengths through this
  // function.
  if (s.VoicesInitialised == 1) return;
  s.DeviceOpen = 0;
  s.VoicesInitialised = 1;
  s.Voices[kPrimaryVoice].device = nullptr;
  const int32_t beat = gEngine.grid.BeatBytes;
  for (int32_t slot = 0; slot < kVoiceCount; ++slot) {
    VoiceBuffer& v = s.Voices[slot];
    const int16_t channels = slot <= kLastStereoVoice ? 2 : 1;
    // Two bytes a sample: a stereo slot has 4 bytes a frame and 176400 bytes a second, a mono slot
    // 2 and 88200.
    v.format = WaveFormat{1, channels, 44100, 44100 * 2 * channels, static_cast<int16_t>(2 * channels), 16, 0};
    v.deviceFormat = WaveFormat{};
    const bool fourBeats = slot == kArrangementVoice || slot == kDrumVoice || slot == kKeptFileVoice;
    v.description.size = 20;
    v.description.flags = slot == kPrimaryVoice ? plat::kBufferPrimary
                                    : plat::kBufferCtrlFrequency | plat::kBufferCtrlPan | plat::kBufferCtrlVolume |
                                          plat::kBufferGlobalFocus | plat::kBufferCurrentPosition2;
    v.description.bufferBytes = slot == kPrimaryVoice ? 0 : (fourBeats ? 4 : 2) * beat;
    v.description.reserved = 0;
    v.description.format = slot == kPrimaryVoice ? nullptr : &v.format;
    // The ring length used for wrapping has to equal the size of the created buffer. With a beat
    // of 0 both are 0, and FillVoice then writes nothing.
    v.length = v.description.bufferBytes;
    v.created = 0;
    v.frequency = 44100;
    v.volume = slot == kQuietFileVoice ? -600 : 0;
    v.pan = 0;
    v.lastPlayCursor = 0;
    v.wrapCount = 0;
    v.position = 0;
    v.source = nullptr;
    v.writeLimit = 0;
    v.written = 0;
    v.finished = 0;
    v.continuous = 0;
    v.margin = kDefaultMargin;
    v.file = 0;
    v.origin = nullptr;
    v.mapping = 0;
    v.end = 0;
    v.loopLength = 0;
    v.mode = kModePlain;
  }
}

int32_t MapPan(int32_t value) {
  if (value >= 120 && value <= 136) return 0;
  if (value < 10) return plat::kPanLeft;
  if (value >= 246) return plat::kPanRight;
  // Reached for 10 to 119 and 137 to 245. The ends give -5733 and 5782, so the full left and right
  // values come only from the two tests above.
  return 49 * value - 6223;
}

int32_t ReportSoundError(const char*) {
  Sound().LastResult = 0;
  return 1;
}

bool OutputDeviceAbsent() { return Sound().Voices[kPrimaryVoice].device == nullptr; }

// ---- The device and the voices
namespace {

constexpr int kDeviceAttempts = 3;

// Steps 4 to 8 of the device opening, after Initialize succeeded.
void SetUpPrimary() {
  SoundOutput& s = Sound();
  VoiceBuffer& v0 = s.Voices[kPrimaryVoice];
  const intptr_t window = gEngine.config.HostWindow;
  auto deviceCall = [&](const char* label, auto&& call) {
    LockScope lock(kOutputLock);
    if (plat::SoundDevice* d = v0.device; d != nullptr) SoundCall(call(d), label);
  };
  deviceCall("DS-C-Level", [&](plat::SoundDevice* d) { return d->SetCooperativeLevel(window, plat::kLevelNormal); });
  deviceCall("Create Buffer0", [&](plat::SoundDevice* d) { return d->CreateSoundBuffer(&v0.description, &v0.buffer); });
  v0.deviceFormat.samplesPerSec = 0;
  v0.deviceFormat.bitsPerSample = 0;
  BufferCall(kPrimaryVoice, "GetFormat0", [&](plat::SoundBuffer* b) {
    return b->GetFormat(&v0.deviceFormat, plat::kSoundFormatBytes, nullptr);
  });
  // A device at 48000 Hz and 16 bits takes this branch. The channel count is not compared, so
  // 44100 Hz and 16 bits pass even in mono.
  if (v0.deviceFormat.bitsPerSample != 16 || v0.deviceFormat.samplesPerSec != 44100) {
    deviceCall("DS-C-Level",
               [&](plat::SoundDevice* d) { return d->SetCooperativeLevel(window, plat::kLevelPriority); });
    // The format asked for is slot 0's own from the table: 44100 Hz, 16 bits, two channels.
    BufferCall(kPrimaryVoice, "SetFormat0", [&](plat::SoundBuffer* b) { return b->SetFormat(&v0.format); });
    plat::SleepMs(6);
    deviceCall("DS-C-Level", [&](plat::SoundDevice* d) { return d->SetCooperativeLevel(window, plat::kLevelNormal); });
  }
  s.DeviceOpen = 1;
}

// Step 2 of DStart. Returns false when DStart must return at once.
bool OpenDevice() {
  SoundOutput& s = Sound();
  VoiceBuffer& v0 = s.Voices[kPrimaryVoice];
  const int16_t wasInitialised = s.VoicesInitialised;
  InitVoiceTable();
  // The thread that fills the table prepares itself for the device; any
  // other thread (the worker reopening a closed output) does so only after
  // a failed attempt.
  if (wasInitialised == 0) plat::InitializeSoundThread();
  bool created = false;
  {
    LockScope lock(kOutputLock);
    // Up to three attempts run back to back under one hold of the lock and end at the first
    // success. LastResult keeps the result of the last attempt made.
    for (int attempt = 0; attempt < kDeviceAttempts && !created; ++attempt) {
      if (attempt > 0) plat::InitializeSoundThread();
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
    if (wasInitialised == 1) return false;
  }
  if (plat::SoundDevice* device = v0.device; device != nullptr) {
    int32_t result = 0;
    {
      LockScope lock(kOutputLock);
      // A null argument selects the default playback device in DirectSound.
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
  // While a recording is active nothing is opened or created, and the caller just gets the current
  // status.
  if (s.RecordingActive != 0) return Status();
  if (s.DeviceOpen == 0 && !OpenDevice()) return Status();
  if (s.DeviceOpen == 1 && IsVoiceSlot(slot) && Voice(slot).created == 0) {
    VoiceBuffer& v = Voice(slot);
    {
      LockScope lock(kOutputLock);
      plat::SoundDevice* device = s.Voices[kPrimaryVoice].device;
      if (device != nullptr) SoundCall(device->CreateSoundBuffer(&v.description, &v.buffer), "Create Buffer2");
    }
    v.created = 1;
    ClearStatusBits(kStatusOutputFailed);
  }
  return Status();
}

void ReleaseVoice(int32_t slot) {
  if (slot < kPrimaryVoice || slot > kLastVoice) return;
  // The streaming pass must not be inside this voice's buffer while it goes.
  LockScope player(kPlayerLock);
  VoiceBuffer& v = Voice(slot);
  if (!DeviceIsOpen() || v.created != 1) return;
  // Cleared before the buffer is stopped, so code that tests this field already treats the voice
  // as gone while the buffer is being taken down.
  v.created = 0;
  BufferCall(slot, "Stop2", [](plat::SoundBuffer* b) { return b->SetVolume(plat::kVolumeMin); });
  BufferCall(slot, "Stop2", [](plat::SoundBuffer* b) { return b->Stop(); });
  {
    LockScope lock(kOutputLock);
    if (v.buffer != nullptr) SoundCall(v.buffer->Release(), "Release");
    v.buffer = nullptr;
  }
  v.created = 0;
  // The play clock is not touched here, even for the arrangement voice; ResetPlayClock is the call
  // that sets it back to 0.
  v.loopLength = 0;
  v.mode = kModePlain;
  v.position = 0;
  v.finished = 0;
  v.lastPlayCursor = 0;
  v.wrapCount = 0;
}

int32_t CloseAllVoices() {
  SoundOutput& s = Sound();
  if (!DeviceIsOpen()) return 1;
  // Without ready locks the table cannot be guarded, so nothing is released and DeviceOpen stays
  // set. ZeroVoiceTable can release such a device later.
  if (gEngine.worker.LocksReady == 0) return 0;
  LockScope player(kPlayerLock);
  for (int32_t slot = kFirstVoice; slot <= kLastVoice; ++slot) {
    // Called for each slot from 1 to 28, created or not, and before the voice's buffer is
    // released. The hook may be unset.
    if (Hooks().closeFilePlayer != nullptr) Hooks().closeFilePlayer(slot);
    Voice(slot).loopLength = 0;
    Voice(slot).mode = kModePlain;
    if (Voice(slot).created == 1) ReleaseVoice(slot);
  }
  {
    LockScope lock(kOutputLock);
    // The primary buffer and the device go last, after the voice buffers that were created from
    // that device.
    VoiceBuffer& v0 = s.Voices[kPrimaryVoice];
    if (v0.buffer != nullptr) s.LastResult = v0.buffer->Release();
    v0.buffer = nullptr;
    if (plat::SoundDevice* d = v0.device; d != nullptr) s.LastResult = d->Release();
    v0.device = nullptr;
    if (plat::SoundFailed(s.LastResult)) ReportSoundError("Release Sound");
  }
  s.DeviceOpen = 0;
  return 0;
}

int32_t SilenceAllVoices() {
  if (!DeviceIsOpen()) return 1;
  LockScope player(kPlayerLock);
  for (int32_t slot = kFirstVoice; slot <= kLastVoice; ++slot) {
    // The created mark and the buffer pointers stay as they are, because the buffers still exist
    // after this call.
    if (Voice(slot).created != 1) continue;
    BufferCall(slot, "Stop2", [](plat::SoundBuffer* b) { return b->SetVolume(plat::kVolumeMin); });
    BufferCall(slot, "Stop2", [](plat::SoundBuffer* b) { return b->Stop(); });
  }
  return 0;
}

void PrepareVoice(const int16_t* source, int32_t bytes, int32_t continuous, int32_t slot) {
  if (!DeviceIsOpen() || !IsVoiceSlot(slot)) return;
  DStartImpl(slot);
  VoiceBuffer& v = Voice(slot);
  v.source = source;
  v.continuous = continuous;
  v.written = 0;
  v.finished = 0;
  {
    LockScope lock(kOutputLock);
    BufferCall(slot, "Pitch", [&](plat::SoundBuffer* b) { return b->SetFrequency(v.frequency); });
    BufferCall(slot, "Set C Pos", [](plat::SoundBuffer* b) { return b->SetCurrentPosition(0); });
    if (v.pan == kSilencedPan) {
      BufferCall(slot, "Fader1", [](plat::SoundBuffer* b) { return b->SetVolume(plat::kVolumeMin); });
    } else {
      BufferCall(slot, "Pan1", [&](plat::SoundBuffer* b) { return b->SetPan(v.pan); });
      BufferCall(slot, "Fader1", [&](plat::SoundBuffer* b) { return b->SetVolume(v.volume); });
    }
    if (slot == kArrangementVoice && Sound().MasterVolume != 0) {
      BufferCall(slot, "Fader1", [](plat::SoundBuffer* b) { return b->SetVolume(Sound().MasterVolume); });
    }
  }
  // Called after the lock scope has ended; LockRing takes kOutputLock itself for each region.
  // FillVoice cuts a count larger than the ring to the ring's length.
  FillVoice(bytes, slot);
}

int32_t StartVoiceAtTop(int32_t slot) {
  const int32_t result = DStartImpl(slot);
  if (IsVoiceSlot(slot)) {
    // Only the counters are reset. The source pointer, the end and the buffer's play cursor stay,
    // so the caller sets those it needs.
    Voice(slot).written = 0;
    Voice(slot).finished = 0;
  }
  return result;
}

void SetRingVoiceKind(int32_t slot, int32_t mode) {
  if (!IsVoiceSlot(slot)) return;
  // The lock lets a streaming pass that holds it see the three fields change together, never a new
  // kind with an old file or loop.
  LockScope player(kPlayerLock);
  VoiceBuffer& v = Voice(slot);
  v.file = 0;
  v.loopLength = 0;
  v.mode = mode;
}

// These accessors accept a slot outside the voice range: the readers return false, 0 or
// kModePlain, and the setters do nothing.
bool VoiceCreated(int32_t slot) { return IsVoiceSlot(slot) && Voice(slot).created != 0; }
int32_t VoiceChannels(int32_t slot) { return IsVoiceSlot(slot) ? Voice(slot).format.channels : 0; }

int32_t VoiceMode(int32_t slot) { return IsVoiceSlot(slot) ? Voice(slot).mode : kModePlain; }
int32_t VoiceWritten(int32_t slot) { return IsVoiceSlot(slot) ? Voice(slot).written.load() : 0; }
void AdvanceVoiceWritten(int32_t slot, int32_t bytes) {
  if (IsVoiceSlot(slot)) Voice(slot).written += bytes;
}
// With the default margin of 9240, a ring of 176400 bytes has room for 167160.
int32_t VoiceRoom(int32_t slot) { return IsVoiceSlot(slot) ? Voice(slot).length - Voice(slot).margin : 0; }
void SetVoiceLead(int32_t slot, int32_t leadBytes) {
  // The margin is stored, not the lead. For a length of 176400 and a lead of 20000 the margin
  // becomes 156400, and VoiceRoom then returns 20000 again.
  if (IsVoiceSlot(slot)) Voice(slot).margin = Voice(slot).length - leadBytes;
}
void SetVoiceEnd(int32_t slot, int32_t end) {
  if (IsVoiceSlot(slot)) Voice(slot).end = end;
}
void SetRecordingActive(int32_t active) { StoreShared(Sound().RecordingActive, active); }
int32_t RecordingActive() { return LoadShared(Sound().RecordingActive); }
// FillVoice compares this with the slot it fills and passes on only the source bytes it copied,
// not the silence after them.
void SetCaptureSlot(int32_t slot) { Sound().CaptureSlot = slot; }
void PublishPlayPosition(int32_t position) { Sound().PublishedPosition = position; }

void ResetPlayClock() {
  Sound().PublishedPosition = 0;
  Sound().MeasuredPosition = 0;
}
int32_t ArrangementRate() { return Voice(kArrangementVoice).frequency; }

void FollowArrangementRate(int32_t slot) {
  // This changes only the field. PrepareVoice sends it to the buffer, so the call belongs before
  // PrepareVoice.
  if (IsVoiceSlot(slot)) Voice(slot).frequency = Voice(kArrangementVoice).frequency;
}

void PlayVoice(int32_t slot) {
  if (!DeviceIsOpen() || !IsVoiceSlot(slot)) return;
  LockScope lock(kOutputLock);
  if (slot == kArrangementVoice && Sound().MasterVolume != 0) {
    BufferCall(slot, "Fader1", [](plat::SoundBuffer* b) { return b->SetVolume(Sound().MasterVolume); });
  }
  // The ring repeats until it is stopped, so whoever feeds the voice has to keep writing ahead of
  // the play cursor, or old data is heard again.
  BufferCall(slot, "Play", [](plat::SoundBuffer* b) { return b->Play(0, 0, plat::kPlayLooping); });
}

}  // namespace qpz
