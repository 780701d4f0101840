// The wave input device: the choice of source by QPZ_AUDIO_IN, the queue of
// caller-owned buffers that the source fills in order, and the position of
// the input stream.
#include "platform/wave_in.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/soft_sound/device_test_seams.h"
#include "platform/soft_sound/sound_internal.h"
#include "platform/soft_sound/capture_source.h"

namespace qpz::plat {
namespace {

std::mutex gSettingsLock;
std::string gInputOverride;
bool gHalfDuplex = false;
int32_t gFailOpens = 0;

bool FailThisOpen() {
  std::lock_guard<std::mutex> g(gSettingsLock);
  if (gFailOpens <= 0) return false;
  --gFailOpens;
  return true;
}

// The override wins over the environment, which is read again at each open. An empty result makes
// OpenSource take the default ALSA card.
std::string ChosenInputSetting() {
  std::lock_guard<std::mutex> g(gSettingsLock);
  if (!gInputOverride.empty()) return gInputOverride;
  const char* env = std::getenv("QPZ_AUDIO_IN");
  return env != nullptr ? std::string(env) : std::string();
}

bool HalfDuplexCard() {
  std::lock_guard<std::mutex> g(gSettingsLock);
  return gHalfDuplex;
}

// `blockAlign` must agree with the channels because Deliver uses it to turn frames into bytes.
bool ValidInputFormat(const SoundFormat* f) {
  return f != nullptr && f->tag == 1 && (f->channels == 1 || f->channels == 2) && f->bitsPerSample == 16 &&
         f->samplesPerSec >= 8000 && f->samplesPerSec <= 192000 && f->blockAlign == f->channels * 2;
}

std::unique_ptr<CaptureSource> OpenSource(const std::string& setting, const SoundFormat& format) {
  if (setting == "none") return nullptr;
  if (setting.empty() || setting == "alsa") return OpenAlsaCapture("default", format);
  if (setting.rfind("alsa:", 0) == 0 && setting.size() > 5) return OpenAlsaCapture(setting.substr(5), format);
  if (setting.rfind("wav:", 0) == 0 && setting.size() > 4) {
    // With the manual output sink the file moves on the same hand-driven clock, so input and
    // output stay in step; otherwise it runs in real time.
    return OpenWavCapture(setting.substr(4), format, ChosenSinkSetting() == "manual");
  }
  return nullptr;
}

}  // namespace

// Shared between the caller's threads and the source, which delivers from its own thread or from
// whoever advances the manual clock. The queue links the caller's headers through `next` and
// copies none of them, so a header and its data must stay alive until it is handed back.
struct WaveIn::State : CaptureSink {
  std::mutex lock;  // the queue, every queued header and the position
  WaveHeader* head = nullptr;
  WaveHeader* tail = nullptr;
  bool running = false;
  bool sourceRunning = false;
  uint32_t position = 0;  // bytes since the start
  int32_t blockAlign = 2;
  std::unique_ptr<CaptureSource> source;

  void Deliver(const int16_t* frames, int32_t count) override {
    std::lock_guard<std::mutex> g(lock);
    if (!running || count <= 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames);
    uint32_t left = static_cast<uint32_t>(count) * static_cast<uint32_t>(blockAlign);
    // Counts input that finds no buffer too, so it follows the stream rather than the bytes
    // stored. For example, 441 frames of 4 bytes add 1764; with two empty 1000-byte buffers
    // queued, the first is filled and handed back and the second then holds 764.
    position += left;
    while (left > 0 && head != nullptr) {
      WaveHeader* h = head;
      const uint32_t room = h->bufferLength - h->bytesRecorded;
      const uint32_t n = room < left ? room : left;
      std::memcpy(h->data + h->bytesRecorded, bytes, n);
      h->bytesRecorded += n;
      bytes += n;
      left -= n;
      if (h->bytesRecorded == h->bufferLength) HandBack();
    }
    // What finds no buffer is lost, as on a card whose driver has nowhere to
    // put it.
  }

  // Marks the head buffer done and takes it off the queue. Under `lock`.
  void HandBack() {
    WaveHeader* h = head;
    head = h->next;
    if (head == nullptr) tail = nullptr;
    h->next = nullptr;
    h->flags = (h->flags & ~kHeaderInQueue) | kHeaderDone;
  }

  void StopSource() {
    // Without `lock`: the source's thread may be waiting for it in Deliver.
    if (sourceRunning) source->Stop();
    sourceRunning = false;
  }
};

int32_t WaveIn::Open(WaveIn** input, int32_t device, const SoundFormat* format) {
  if (input == nullptr) return kWaveErrInvalidParam;
  *input = nullptr;
  if (!ValidInputFormat(format)) return kWaveErrBadFormat;
  if (device != 0) return kWaveErrBadDevice;
  // Checked after the arguments, so a call with a bad format or device does not use up one of the
  // requested failures.
  if (FailThisOpen() || (HalfDuplexCard() && OpenSoundDevices() > 0)) return kWaveErrAllocated;
  std::unique_ptr<CaptureSource> source = OpenSource(ChosenInputSetting(), *format);
  if (!source) return kWaveErrBadDevice;
  auto* state = new (std::nothrow) State;
  if (state == nullptr) return kWaveErrNoMemory;
  auto* handle = new (std::nothrow) WaveIn(state);
  if (handle == nullptr) {
    delete state;
    return kWaveErrNoMemory;
  }
  state->blockAlign = format->blockAlign;
  state->source = std::move(source);
  *input = handle;
  return kWaveOk;
}

int32_t WaveIn::Prepare(WaveHeader* header, int32_t headerBytes) {
  if (header == nullptr || headerBytes < static_cast<int32_t>(sizeof(WaveHeader))) return kWaveErrInvalidParam;
  std::lock_guard<std::mutex> g(state_->lock);
  if ((header->flags & kHeaderInQueue) != 0) return kWaveErrStillPlaying;
  if (header->data == nullptr && header->bufferLength > 0) return kWaveErrInvalidParam;
  header->flags |= kHeaderPrepared;
  return kWaveOk;
}

int32_t WaveIn::Unprepare(WaveHeader* header, int32_t headerBytes) {
  if (header == nullptr || headerBytes < static_cast<int32_t>(sizeof(WaveHeader))) return kWaveErrInvalidParam;
  std::lock_guard<std::mutex> g(state_->lock);
  if ((header->flags & kHeaderInQueue) != 0) return kWaveErrStillPlaying;
  header->flags &= ~kHeaderPrepared;
  return kWaveOk;
}

int32_t WaveIn::AddBuffer(WaveHeader* header, int32_t headerBytes) {
  if (header == nullptr || headerBytes < static_cast<int32_t>(sizeof(WaveHeader))) return kWaveErrInvalidParam;
  std::lock_guard<std::mutex> g(state_->lock);
  if ((header->flags & kHeaderPrepared) == 0) return kWaveErrUnprepared;
  if ((header->flags & kHeaderInQueue) != 0) return kWaveErrStillPlaying;
  // A count within the buffer is kept and filling goes on after it: with 100 of 400 bytes
  // recorded, the next go to offset 100. A count past the end would make the unsigned `room` in
  // Deliver wrap to a huge value, so it restarts at 0.
  if (header->bytesRecorded > header->bufferLength) header->bytesRecorded = 0;
  header->flags = (header->flags & ~kHeaderDone) | kHeaderInQueue;
  header->next = nullptr;
  if (state_->tail != nullptr) {
    state_->tail->next = header;
  } else {
    state_->head = header;
  }
  state_->tail = header;
  // A buffer that holds nothing is full at once.
  if (header->bufferLength == 0 && state_->head == header) state_->HandBack();
  return kWaveOk;
}

int32_t WaveIn::Start() {
  {
    std::lock_guard<std::mutex> g(state_->lock);
    if (state_->running) return kWaveOk;
    // Set before the source starts, because Deliver drops its input while `running` is false;
    // undone below if the source fails. The lock is let go before the source's Start, which may
    // take locks of its own.
    state_->running = true;
  }
  if (!state_->sourceRunning) {
    if (!state_->source->Start(state_)) {
      std::lock_guard<std::mutex> g(state_->lock);
      state_->running = false;
      return kWaveErrGeneric;
    }
    state_->sourceRunning = true;
  }
  return kWaveOk;
}

int32_t WaveIn::Stop() {
  state_->StopSource();
  std::lock_guard<std::mutex> g(state_->lock);
  // A partly filled head goes back with what it holds. The buffers behind it stay queued for the
  // next Start, and the position is kept.
  if (state_->running && state_->head != nullptr && state_->head->bytesRecorded > 0) state_->HandBack();
  state_->running = false;
  return kWaveOk;
}

int32_t WaveIn::Reset() {
  // The source ends first, so no delivery can write into a buffer after it is handed back. Unlike
  // Stop, this returns the whole queue, empty buffers included, and puts the position back to 0.
  state_->StopSource();
  std::lock_guard<std::mutex> g(state_->lock);
  state_->running = false;
  while (state_->head != nullptr) state_->HandBack();
  state_->position = 0;
  return kWaveOk;
}

// Refuses while buffers are queued, so a caller that still has some must call Reset first. The
// source is stopped and destroyed before `state_`, which it delivers into. After kWaveOk the
// handle itself is freed and must not be used.
int32_t WaveIn::Close() {
  {
    std::lock_guard<std::mutex> g(state_->lock);
    if (state_->head != nullptr) return kWaveErrStillPlaying;
  }
  state_->StopSource();
  state_->source.reset();
  delete state_;
  delete this;
  return kWaveOk;
}

int32_t WaveIn::GetPosition(uint32_t* bytes) {
  if (bytes == nullptr) return kWaveErrInvalidParam;
  std::lock_guard<std::mutex> g(state_->lock);
  *bytes = state_->position;
  return kWaveOk;
}

bool WaveIn::Done(const WaveHeader* header) {
  if (header == nullptr) return false;
  // Deliver sets the flags under this lock, so a header seen as done already has its data and byte
  // count in place.
  std::lock_guard<std::mutex> g(state_->lock);
  return (header->flags & kHeaderDone) != 0;
}

void SetWaveInOverride(const std::string& setting) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  gInputOverride = setting;
}

void SetWaveInHalfDuplex(bool halfDuplex) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  gHalfDuplex = halfDuplex;
}

void FailNextWaveInOpens(int32_t count) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  // Replaces an earlier count rather than adding to it; zero or less ends the failures.
  gFailOpens = count > 0 ? count : 0;
}

}  // namespace qpz::plat
