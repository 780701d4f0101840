// The wave input over the system's waveIn functions. The engine's headers
// are the platform's records, so each one is backed by a system header of
// the device's own, which the system fills; Done copies its result back.
#include "platform/wave_in.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/win32/sound/sound_format.h"

namespace qpz::plat {

// The platform's result codes are the system's.
static_assert(kWaveErrGeneric == MMSYSERR_ERROR && kWaveErrBadDevice == MMSYSERR_BADDEVICEID &&
              kWaveErrAllocated == MMSYSERR_ALLOCATED && kWaveErrInvalidHandle == MMSYSERR_INVALHANDLE &&
              kWaveErrNoDriver == MMSYSERR_NODRIVER && kWaveErrNoMemory == MMSYSERR_NOMEM &&
              kWaveErrInvalidParam == MMSYSERR_INVALPARAM && kWaveErrBadFormat == WAVERR_BADFORMAT &&
              kWaveErrStillPlaying == WAVERR_STILLPLAYING && kWaveErrUnprepared == WAVERR_UNPREPARED);
// The engine's flags share the system's bit values, yet the two flag words are kept apart: the
// methods below set the engine's bits one by one.
static_assert(kHeaderDone == WHDR_DONE && kHeaderPrepared == WHDR_PREPARED && kHeaderInQueue == WHDR_INQUEUE);

namespace {

// One engine header and the system header behind it.
struct Backing {
  // The engine's header, used as the lookup key and not owned.
  WaveHeader* owner = nullptr;
  // The system holds this record's address while it is prepared or queued, so it must not move.
  WAVEHDR system{};
};

// The done flag as the system's thread leaves it.
bool SystemDone(const WAVEHDR& h) {
  // The volatile read forces a fresh load, and the acquire fence keeps later reads, such as Done's
  // of dwBytesRecorded, from moving ahead of the flag.
  const DWORD flags = *static_cast<const volatile DWORD*>(&h.dwFlags);
  std::atomic_thread_fence(std::memory_order_acquire);
  return (flags & WHDR_DONE) != 0;
}

}  // namespace

// The device and its backings. The lock covers the list and the work on headers; Start, Stop,
// Reset and GetPosition do without it.
struct WaveIn::State {
  HWAVEIN device = nullptr;
  // Bytes in one sample frame, by which GetPosition turns samples into bytes.
  uint32_t blockAlign = 2;
  std::mutex lock;  // the backings
  // Held by pointer so that growth of the vector leaves each system header where it is. Unprepare
  // keeps the entry, and a later Prepare of the same header reuses it.
  std::vector<std::unique_ptr<Backing>> backings;

  // The backing of `header`, made when `create` and there is none.
  Backing* Find(WaveHeader* header, bool create) {
    // The caller must hold `lock`. Headers are told apart by address alone.
    for (const auto& b : backings) {
      if (b->owner == header) return b.get();
    }
    if (!create) return nullptr;
    auto b = std::unique_ptr<Backing>(new (std::nothrow) Backing);
    if (!b) return nullptr;
    b->owner = header;
    // Taken before the move, which leaves `b` empty.
    Backing* raw = b.get();
    // Growing the vector may throw; that becomes a null result, which Prepare reports as
    // kWaveErrNoMemory.
    try {
      backings.push_back(std::move(b));
    } catch (...) {
      return nullptr;
    }
    return raw;
  }
};

int32_t WaveIn::Open(WaveIn** input, int32_t device, const SoundFormat* format) {
  if (input == nullptr) return kWaveErrInvalidParam;
  *input = nullptr;
  if (format == nullptr) return kWaveErrInvalidParam;
  // The wave mapper's -1 is refused as well, so input needs a real device number.
  if (device < 0) return kWaveErrBadDevice;
  auto* state = new (std::nothrow) State;
  auto* handle = state != nullptr ? new (std::nothrow) WaveIn(state) : nullptr;
  if (handle == nullptr) {
    // Reached when either allocation failed; `state` may be null, which delete accepts.
    delete state;
    return kWaveErrNoMemory;
  }
  WAVEFORMATEX w = ToWaveFormat(*format);
  // With CALLBACK_NULL the system sends no notice of a full buffer, so the caller has to poll
  // Done.
  const MMRESULT r = waveInOpen(&state->device, static_cast<UINT>(device), &w, 0, 0, CALLBACK_NULL);
  if (r != MMSYSERR_NOERROR) {
    delete handle;
    delete state;
    return static_cast<int32_t>(r);
  }
  // At least 1, so that a position counted in samples is never multiplied by 0.
  state->blockAlign = format->blockAlign > 0 ? static_cast<uint32_t>(format->blockAlign) : 1;
  *input = handle;
  return kWaveOk;
}

int32_t WaveIn::Prepare(WaveHeader* header, int32_t headerBytes) {
  if (header == nullptr || headerBytes < static_cast<int32_t>(sizeof(WaveHeader))) return kWaveErrInvalidParam;
  if (header->data == nullptr && header->bufferLength > 0) return kWaveErrInvalidParam;
  std::lock_guard<std::mutex> g(state_->lock);
  Backing* b = state_->Find(header, true);
  if (b == nullptr) return kWaveErrNoMemory;
  // A queued buffer belongs to the system until it is marked done; clearing its record before that
  // would pull it from under the driver.
  if ((b->system.dwFlags & WHDR_INQUEUE) != 0 && !SystemDone(b->system)) return kWaveErrStillPlaying;
  // The old preparation is released while the record still describes the old buffer, because the
  // next line wipes it.
  if ((b->system.dwFlags & WHDR_PREPARED) != 0) waveInUnprepareHeader(state_->device, &b->system, sizeof(WAVEHDR));
  b->system = WAVEHDR{};
  b->system.lpData = header->data;
  b->system.dwBufferLength = header->bufferLength;
  const MMRESULT r = waveInPrepareHeader(state_->device, &b->system, sizeof(WAVEHDR));
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  header->flags |= kHeaderPrepared;
  return kWaveOk;
}

int32_t WaveIn::Unprepare(WaveHeader* header, int32_t headerBytes) {
  if (header == nullptr || headerBytes < static_cast<int32_t>(sizeof(WaveHeader))) return kWaveErrInvalidParam;
  std::lock_guard<std::mutex> g(state_->lock);
  Backing* b = state_->Find(header, false);
  // Nothing to undo counts as success, so Unprepare may be called twice or on a header that was
  // never prepared.
  if (b == nullptr || (b->system.dwFlags & WHDR_PREPARED) == 0) {
    header->flags &= ~kHeaderPrepared;
    return kWaveOk;
  }
  // The system refuses a buffer that is still queued; its code is passed on and the engine's flags
  // stay as they were.
  const MMRESULT r = waveInUnprepareHeader(state_->device, &b->system, sizeof(WAVEHDR));
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  header->flags &= ~(kHeaderPrepared | kHeaderInQueue);
  return kWaveOk;
}

int32_t WaveIn::AddBuffer(WaveHeader* header, int32_t headerBytes) {
  if (header == nullptr || headerBytes < static_cast<int32_t>(sizeof(WaveHeader))) return kWaveErrInvalidParam;
  std::lock_guard<std::mutex> g(state_->lock);
  Backing* b = state_->Find(header, false);
  if (b == nullptr || (b->system.dwFlags & WHDR_PREPARED) == 0) return kWaveErrUnprepared;
  // Cleared before the call, since the system may write the count as soon as it has the buffer.
  b->system.dwBytesRecorded = 0;
  const MMRESULT r = waveInAddBuffer(state_->device, &b->system, sizeof(WAVEHDR));
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  header->bytesRecorded = 0;
  // Even if the buffer fills at once, only the system's record is marked. Done waits for the same
  // lock, so its update of the engine's flags comes after this one.
  header->flags = (header->flags & ~kHeaderDone) | kHeaderInQueue;
  return kWaveOk;
}

int32_t WaveIn::Start() { return static_cast<int32_t>(waveInStart(state_->device)); }

int32_t WaveIn::Stop() { return static_cast<int32_t>(waveInStop(state_->device)); }

// Hands the pending buffers back marked done, which is what Close needs to get past its queue
// check. Stop alone may leave buffers queued.
int32_t WaveIn::Reset() { return static_cast<int32_t>(waveInReset(state_->device)); }

int32_t WaveIn::Close() {
  {
    // The inner block releases the lock before `state_`, which contains it, is deleted.
    std::lock_guard<std::mutex> g(state_->lock);
    // Checked for all headers before any is unprepared, so a refusal here leaves the device as it
    // was.
    for (const auto& b : state_->backings) {
      if ((b->system.dwFlags & WHDR_INQUEUE) != 0 && !SystemDone(b->system)) return kWaveErrStillPlaying;
    }
    for (const auto& b : state_->backings) {
      if ((b->system.dwFlags & WHDR_PREPARED) != 0) {
        waveInUnprepareHeader(state_->device, &b->system, sizeof(WAVEHDR));
      }
    }
    const MMRESULT r = waveInClose(state_->device);
    // On failure the object stays alive, but its headers are already unprepared and must go
    // through Prepare before AddBuffer takes them.
    if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  }
  delete state_;
  // The object frees itself, so the caller's pointer is dead once kWaveOk is returned.
  delete this;
  return kWaveOk;
}

int32_t WaveIn::GetPosition(uint32_t* bytes) {
  if (bytes == nullptr) return kWaveErrInvalidParam;
  MMTIME t{};
  t.wType = TIME_BYTES;
  // The answer may come in samples: 1000 samples with a block of 4 bytes give 4000. In other units
  // the call fails and `bytes` is left unwritten.
  const MMRESULT r = waveInGetPosition(state_->device, &t, sizeof t);
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  // A driver may answer in another unit than the one asked for.
  if (t.wType == TIME_BYTES) {
    *bytes = t.u.cb;
  } else if (t.wType == TIME_SAMPLES) {
    *bytes = t.u.sample * state_->blockAlign;
  } else {
    return kWaveErrGeneric;
  }
  return kWaveOk;
}

bool WaveIn::Done(const WaveHeader* header) {
  if (header == nullptr) return false;
  std::lock_guard<std::mutex> g(state_->lock);
  // The const is cast away only to match the key; the writes below go through the stored owner.
  Backing* b = state_->Find(const_cast<WaveHeader*>(header), false);
  if (b == nullptr || !SystemDone(b->system)) return false;
  WaveHeader* h = b->owner;
  // Read only after the done flag was seen, when the system has finished with the count.
  h->bytesRecorded = b->system.dwBytesRecorded;
  h->flags = (h->flags & ~kHeaderInQueue) | kHeaderDone;
  return true;
}

}  // namespace qpz::plat
