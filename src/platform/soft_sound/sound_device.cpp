// The sound device object: sink choice, initialisation, buffer creation and
// release, and the service's counters.
#include <cstdlib>
#include <new>

#include "platform/soft_sound/capture_source.h"
#include "platform/soft_sound/sound_internal.h"
#include "platform/soft_sound/sound_test_seams.h"

namespace qpz::plat {
namespace {

// Guards the sink override and the initial primary format, which tests may change while devices
// are being made.
std::mutex gSettingsLock;
std::string gSinkOverride;
SoundFormat gInitialPrimary{1, 2, kMixRate, kMixRate * 4, 4, 16, 0};

// These totals cover all devices of the process and are not reset when a device is released.
std::atomic<int64_t> gFrames{0};
std::atomic<int32_t> gUnderruns{0};
std::atomic<int32_t> gDevicesOpened{0};
std::atomic<int32_t> gPrimarySets{0};
std::atomic<int32_t> gLongestGap{0};

std::atomic<int32_t> gFailCreations{0};
std::atomic<int32_t> gOpenDevices{0};

// Guards the pointer below and is held for a whole manual advance, so that a device cannot be
// released while it is being rendered.
std::mutex gManualLock;
SoundDevice::State* gManualDevice = nullptr;

// MixBuffer reads the ring as 16-bit samples, one or two to a frame, so other widths and a block
// size that disagrees with the channel count are refused here. The primary format, which is only
// reported, may also be 8-bit.
bool ValidSecondaryFormat(const SoundFormat* f) {
  return f != nullptr && f->tag == 1 && (f->channels == 1 || f->channels == 2) && f->bitsPerSample == 16 &&
         f->samplesPerSec >= kFrequencyMin && f->samplesPerSec <= kFrequencyMax &&
         f->blockAlign == f->channels * 2;
}

}  // namespace

// A non-empty override wins over the environment. The result is a copy, so it stays valid after
// the lock is dropped.
std::string ChosenSinkSetting() {
  std::lock_guard<std::mutex> g(gSettingsLock);
  if (!gSinkOverride.empty()) return gSinkOverride;
  const char* env = std::getenv("QPZ_AUDIO");
  return env != nullptr ? std::string(env) : std::string();
}

int32_t OpenSoundDevices() { return gOpenDevices.load(); }

// Relaxed order is enough for the counters, since no other data is published through them.
void CountFrames(int32_t frames) { gFrames.fetch_add(frames, std::memory_order_relaxed); }
void CountUnderrun() { gUnderruns.fetch_add(1, std::memory_order_relaxed); }
void CountDeviceOpened() { gDevicesOpened.fetch_add(1, std::memory_order_relaxed); }
void CountPrimaryFormatSet() { gPrimarySets.fetch_add(1, std::memory_order_relaxed); }
void NoteSinkGap(int32_t ms) {
  int32_t seen = gLongestGap.load(std::memory_order_relaxed);
  // A failed exchange reloads the stored maximum into seen, so the loop ends once the value is
  // stored or a larger one is found. If 12 and 9 race over 5, the result is 12.
  while (ms > seen && !gLongestGap.compare_exchange_weak(seen, ms)) {
  }
}

// Each counter is loaded on its own, so the numbers may come from slightly different moments while
// a feeder runs.
SoundStats GetSoundStats() {
  SoundStats s;
  s.framesRendered = gFrames.load();
  s.underruns = gUnderruns.load();
  s.devicesOpened = gDevicesOpened.load();
  s.primaryFormatSets = gPrimarySets.load();
  s.longestSinkGapMs = gLongestGap.load();
  return s;
}

void SetSoundSinkOverride(const std::string& setting) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  gSinkOverride = setting;
}

void FailNextSoundDeviceCreations(int32_t count) { gFailCreations = count > 0 ? count : 0; }

// Applies to devices initialised afterwards; a rate of 0 or below restores the default. 22050 Hz,
// 16 bits and 2 channels give 4-byte frames and 88200 bytes a second.
void SetInitialPrimaryFormat(int32_t rate, int16_t bits, int16_t channels) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  if (rate <= 0) {
    gInitialPrimary = SoundFormat{1, 2, kMixRate, kMixRate * 4, 4, 16, 0};
    return;
  }
  const int16_t align = static_cast<int16_t>(channels * bits / 8);
  gInitialPrimary = SoundFormat{1, channels, rate, rate * align, align, bits, 0};
}

void SetManualDevice(SoundDevice::State* device) {
  std::lock_guard<std::mutex> g(gManualLock);
  gManualDevice = device;
}

// Clears the pointer only if it is this device's, so releasing one device does not detach another
// that took over the manual clock.
void ClearManualDevice(SoundDevice::State* device) {
  std::lock_guard<std::mutex> g(gManualLock);
  if (gManualDevice == device) gManualDevice = nullptr;
}

std::vector<int16_t> AdvanceManualSound(int32_t frames) {
  // The input on this clock moves with the output, also while no output
  // device is open (a half-duplex take).
  AdvanceManualInputs(frames);
  // Taken before the device's own lock, which RenderMix acquires inside. Code that holds a device
  // lock must not ask for this one, or the two could deadlock.
  std::lock_guard<std::mutex> g(gManualLock);
  if (gManualDevice == nullptr || frames <= 0) return {};
  std::vector<int16_t> heard(static_cast<size_t>(frames) * kMixChannels);
  RenderMix(gManualDevice, heard.data(), frames);
  gManualDevice->sink->Write(heard.data(), frames);
  return heard;
}

// Renders without the sink, but still advances the play cursors and counts the frames.
void RenderSoundForTest(SoundDevice* device, int16_t* out, int32_t frames) {
  if (device == nullptr || out == nullptr || frames <= 0) return;
  RenderMix(device->state_, out, frames);
}

int32_t InitializeSoundThread() { return kSoundOk; }

int32_t SoundDevice::Create(SoundDevice** device) {
  if (device == nullptr) return kSoundErrInvalidParam;
  *device = nullptr;
  // The setting is fixed here and kept in the state; the sink itself is opened by Initialize, so a
  // later change of the override does not affect this device.
  std::string setting = ChosenSinkSetting();
  if (setting == "none") return kSoundErrNoDriver;
  // Each failed creation uses up one count: after a request for 2, the next two calls fail and the
  // third goes on. The exchange keeps two threads from spending the same count.
  for (int32_t left = gFailCreations.load(); left > 0;) {
    if (gFailCreations.compare_exchange_weak(left, left - 1)) return kSoundErrNoDriver;
  }
  auto* state = new (std::nothrow) State;
  if (state == nullptr) return kSoundErrOutOfMemory;
  auto* handle = new (std::nothrow) SoundDevice(state);
  if (handle == nullptr) {
    delete state;
    return kSoundErrOutOfMemory;
  }
  state->handle = handle;
  state->sinkSetting = setting;
  *device = handle;
  return kSoundOk;
}

int32_t SoundDevice::Initialize(const void* guid) {
  if (guid != nullptr) return kSoundErrNoDriver;
  if (state_->initialised) return kSoundErrAlreadyInitialised;
  // If no sink opens, the device stays uninitialised and Initialize may be called again.
  std::unique_ptr<SoundSink> sink = OpenSink(state_->sinkSetting);
  if (!sink) return kSoundErrNoDriver;
  {
    std::lock_guard<std::mutex> g(gSettingsLock);
    state_->primaryFormat = gInitialPrimary;
  }
  state_->sink = std::move(sink);
  // Room for one period of stereo accumulators: 441 frames need 882. RenderMix takes its piece
  // size from this and writes silence while it is empty.
  state_->mixScratch.assign(static_cast<size_t>(state_->sink->PeriodFrames()) * kMixChannels, 0);
  state_->initialised = true;
  gOpenDevices.fetch_add(1);
  CountDeviceOpened();
  // Comes last because the feeder or the manual clock may render at once, and needs the sink and
  // the scratch in place.
  if (state_->sink->RealTime()) {
    StartFeeder(state_);
  } else {
    SetManualDevice(state_);
  }
  return kSoundOk;
}

int32_t SoundDevice::SetCooperativeLevel(intptr_t, int32_t level) {
  if (!state_->initialised) return kSoundErrUninitialised;
  if (level < kLevelNormal || level > 3) return kSoundErrInvalidParam;
  std::lock_guard<std::mutex> g(state_->lock);
  state_->level = level;
  return kSoundOk;
}

int32_t SoundDevice::CreateSoundBuffer(const SoundBufferDesc* desc, SoundBuffer** buffer) {
  if (buffer == nullptr || desc == nullptr) return kSoundErrInvalidParam;
  *buffer = nullptr;
  if (!state_->initialised) return kSoundErrUninitialised;
  if (desc->size != 20) return kSoundErrInvalidParam;
  const bool primary = (desc->flags & kBufferPrimary) != 0;
  // The primary buffer has no ring, so a size or format is an error for it. A secondary buffer
  // needs at least 4 bytes, one 16-bit stereo frame, so its frame count cannot be 0.
  if (primary) {
    if (desc->bufferBytes != 0 || desc->format != nullptr) return kSoundErrInvalidParam;
  } else if (!ValidSecondaryFormat(desc->format) || desc->bufferBytes < 4 ||
             desc->bufferBytes > 0x0FFFFFFF) {
    return kSoundErrInvalidParam;
  }
  auto* s = new (std::nothrow) SoundBuffer::State;
  if (s == nullptr) return kSoundErrOutOfMemory;
  auto* handle = new (std::nothrow) SoundBuffer(s);
  if (handle == nullptr) {
    delete s;
    return kSoundErrOutOfMemory;
  }
  s->device = state_;
  s->handle = handle;
  s->primary = primary;
  s->flags = desc->flags;
  if (!primary) {
    s->format = *desc->format;
    const int32_t align = s->format.blockAlign;
    // Drops a trailing partial frame so that the ring wraps on a frame boundary: 1003 bytes of
    // 16-bit stereo become 1000, or 250 frames.
    s->length = desc->bufferBytes - desc->bufferBytes % align;
    s->frameCount = s->length / align;
    s->frequency = s->format.samplesPerSec;
    // The vector reports lack of memory by throwing; this turns it into an error code and frees
    // both objects. The zero fill makes an unwritten ring silent.
    try {
      s->data.assign(static_cast<size_t>(s->length), 0);
    } catch (...) {
      delete handle;
      delete s;
      return kSoundErrOutOfMemory;
    }
  }
  // The buffer joins the device only when fully built, since the next mix may walk the list
  // straight away. Testing for an existing primary under the same lock keeps two threads from both
  // installing one.
  std::lock_guard<std::mutex> g(state_->lock);
  if (primary) {
    if (state_->primary != nullptr) {
      delete handle;
      delete s;
      return kSoundErrInvalidCall;
    }
    state_->primary = s;
  } else {
    state_->buffers.push_back(s);
  }
  *buffer = handle;
  return kSoundOk;
}

// Ends the device together with its remaining buffers, so buffer handles still held by the caller
// must not be used afterwards.
int32_t SoundDevice::Release() {
  if (state_->initialised) gOpenDevices.fetch_sub(1);
  // Rendering has to end before anything is freed. The device lock is not yet held here, because
  // RenderMix takes it and waiting for the feeder under it could hang.
  StopFeeder(state_);
  ClearManualDevice(state_);
  {
    std::lock_guard<std::mutex> g(state_->lock);
    for (SoundBuffer::State* b : state_->buffers) {
      delete b->handle;
      delete b;
    }
    state_->buffers.clear();
    if (state_->primary != nullptr) {
      delete state_->primary->handle;
      delete state_->primary;
      state_->primary = nullptr;
    }
  }
  // The lock lives inside the state, so its guard has to be gone before the state is deleted.
  state_->sink.reset();
  delete state_;
  delete this;
  return kSoundOk;
}

}  // namespace qpz::plat
