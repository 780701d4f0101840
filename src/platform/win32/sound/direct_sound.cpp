// The sound device over the system's DirectSound, reached through COM: the
// device object and its buffers as thin wrappers of IDirectSound and
// IDirectSoundBuffer. The system mixes and plays; this file converts the
// platform's records and result codes and keeps track of what is released.
#include <windows.h>
#include <objbase.h>
#include <dsound.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/sound.h"
#include "platform/win32/sound/sound_format.h"

namespace qpz::plat {
namespace {

// The DirectSound class and its device interface.
constexpr GUID kDirectSoundClass = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDirectSoundInterface = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// The platform's flags and levels carry the system's values.
static_assert(kBufferPrimary == DSBCAPS_PRIMARYBUFFER && kBufferCtrlFrequency == DSBCAPS_CTRLFREQUENCY &&
              kBufferCtrlPan == DSBCAPS_CTRLPAN && kBufferCtrlVolume == DSBCAPS_CTRLVOLUME &&
              kBufferGlobalFocus == DSBCAPS_GLOBALFOCUS && kBufferCurrentPosition2 == DSBCAPS_GETCURRENTPOSITION2);
static_assert(kLevelNormal == DSSCL_NORMAL && kLevelPriority == DSSCL_PRIORITY && kPlayLooping == DSBPLAY_LOOPING);
static_assert(offsetof(SoundFormat, avgBytesPerSec) == 8 && offsetof(SoundFormat, extraSize) == 16,
              "a short format read gives the leading fields of the 18-byte record");

// The buffer description the engine fills is the 20-byte form of the
// system's record (no 3D algorithm field).
constexpr int32_t kDescriptionBytes = 20;
static_assert(sizeof(DSBUFFERDESC1) == kDescriptionBytes);

}  // namespace

// What a buffer handle points to. The device pointer leads back to the list this record is in, and
// handle lets the device delete the wrapper when it is released first.
struct SoundBuffer::State {
  IDirectSoundBuffer* buffer = nullptr;
  SoundDevice::State* device = nullptr;
  SoundBuffer* handle = nullptr;
};

// The list holds every buffer not yet released. A buffer leaves it either through its own Release
// or when the device's Release empties it.
struct SoundDevice::State {
  IDirectSound* device = nullptr;
  std::mutex lock;  // the buffer list
  std::vector<SoundBuffer::State*> buffers;
};

// A thread that already has COM in the same mode gets S_FALSE, which counts as success. Call it on
// a thread before SoundDevice::Create there.
int32_t InitializeSoundThread() { return SUCCEEDED(CoInitialize(nullptr)) ? kSoundOk : kSoundErrGeneric; }

// Makes the COM object and its wrapper only; the object is bound to a sound device later, by
// Initialize.
int32_t SoundDevice::Create(SoundDevice** device) {
  if (device == nullptr) return kSoundErrInvalidParam;
  *device = nullptr;
  IDirectSound* ds = nullptr;
  // A thread without COM gets CO_E_NOTINITIALIZED here; like every other
  // failure it means there is no device to be had now.
  const HRESULT hr = CoCreateInstance(kDirectSoundClass, nullptr, CLSCTX_INPROC_SERVER, kDirectSoundInterface,
                                      reinterpret_cast<void**>(&ds));
  if (FAILED(hr) || ds == nullptr) return kSoundErrNoDriver;
  auto* state = new (std::nothrow) State;
  // Both allocations are tested through handle alone: if the first fails the second is not tried,
  // and deleting a null state does nothing. The COM object must be released by hand on this path.
  auto* handle = state != nullptr ? new (std::nothrow) SoundDevice(state) : nullptr;
  if (handle == nullptr) {
    delete state;
    ds->Release();
    return kSoundErrOutOfMemory;
  }
  state->device = ds;
  *device = handle;
  return kSoundOk;
}

// Only the default device can be chosen, by a null guid; any other choice is answered as if it had
// no driver.
int32_t SoundDevice::Initialize(const void* guid) {
  if (guid != nullptr) return kSoundErrNoDriver;
  const HRESULT hr = state_->device->Initialize(nullptr);
  if (SUCCEEDED(hr)) return kSoundOk;
  // Without a sound driver the system answers with a plain invalid
  // argument, so every failure but a second call means no driver.
  return hr == DSERR_ALREADYINITIALIZED ? kSoundErrAlreadyInitialised : kSoundErrNoDriver;
}

int32_t SoundDevice::SetCooperativeLevel(intptr_t window, int32_t level) {
  return SoundResult(
      state_->device->SetCooperativeLevel(reinterpret_cast<HWND>(window), static_cast<DWORD>(level)));
}

// Both records are allocated before the system is asked for the buffer, so running out of memory
// there leaves no system buffer to undo. The new buffer is handed out only once it is in the
// device's list.
int32_t SoundDevice::CreateSoundBuffer(const SoundBufferDesc* desc, SoundBuffer** buffer) {
  if (buffer == nullptr || desc == nullptr) return kSoundErrInvalidParam;
  *buffer = nullptr;
  if (desc->size != kDescriptionBytes || desc->bufferBytes < 0) return kSoundErrInvalidParam;
  WAVEFORMATEX format{};
  DSBUFFERDESC d{};
  // This size tells the system to read the short form and ignore the 3D field that DSBUFFERDESC
  // has at its end.
  d.dwSize = sizeof(DSBUFFERDESC1);
  d.dwFlags = static_cast<DWORD>(desc->flags);
  d.dwBufferBytes = static_cast<DWORD>(desc->bufferBytes);
  d.dwReserved = 0;
  // Without a format the pointer stays null, as a primary buffer requires. Otherwise it points at
  // the local copy, which lives until the call below is over.
  if (desc->format != nullptr) {
    format = ToWaveFormat(*desc->format);
    d.lpwfxFormat = &format;
  }
  auto* s = new (std::nothrow) SoundBuffer::State;
  auto* handle = s != nullptr ? new (std::nothrow) SoundBuffer(s) : nullptr;
  if (handle == nullptr) {
    delete s;
    return kSoundErrOutOfMemory;
  }
  IDirectSoundBuffer* b = nullptr;
  const HRESULT hr = state_->device->CreateSoundBuffer(&d, &b, nullptr);
  // A success code with no buffer is turned into a generic error, so that the caller never sees
  // kSoundOk with a null buffer.
  if (FAILED(hr) || b == nullptr) {
    delete handle;
    delete s;
    return FAILED(hr) ? SoundResult(hr) : kSoundErrGeneric;
  }
  s->buffer = b;
  s->device = state_;
  s->handle = handle;
  // Growing the list can throw, and no exception may leave through this result-code interface. The
  // buffer is not in the list at that point, so it is released and freed here.
  try {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->buffers.push_back(s);
  } catch (...) {
    b->Release();
    delete handle;
    delete s;
    return kSoundErrOutOfMemory;
  }
  *buffer = handle;
  return kSoundOk;
}

// Afterwards the handles of all this device's buffers are gone too and must not be used, not even
// for their own Release.
int32_t SoundDevice::Release() {
  // Buffers still held go first: the system's buffers belong to the device.
  {
    std::lock_guard<std::mutex> g(state_->lock);
    for (SoundBuffer::State* b : state_->buffers) {
      // Freed directly rather than through SoundBuffer::Release, which would take the same
      // non-recursive lock again and erase from the list under this loop.
      b->buffer->Release();
      delete b->handle;
      delete b;
    }
    state_->buffers.clear();
  }
  // The guard's block has ended by now: the mutex lives in state_ and must be unlocked before that
  // is deleted.
  state_->device->Release();
  delete state_;
  delete this;
  return kSoundOk;
}

// Copies the leading part of the format, as much as the caller's room, the record and the system's
// answer all allow. With room for 16 bytes and a full 18-byte answer, 16 are copied, extraSize is
// left untouched and written becomes 16.
int32_t SoundBuffer::GetFormat(SoundFormat* format, int32_t bytes, int32_t* written) {
  if (format == nullptr || bytes <= 0) return kSoundErrInvalidParam;
  WAVEFORMATEX w{};
  DWORD got = 0;
  const HRESULT hr = state_->buffer->GetFormat(&w, sizeof w, &got);
  if (FAILED(hr)) return SoundResult(hr);
  const SoundFormat f = FromWaveFormat(w);
  int32_t n = bytes < kSoundFormatBytes ? bytes : kSoundFormatBytes;
  if (static_cast<DWORD>(n) > got) n = static_cast<int32_t>(got);
  std::memcpy(format, &f, static_cast<size_t>(n));
  if (written != nullptr) *written = n;
  return kSoundOk;
}

int32_t SoundBuffer::SetFormat(const SoundFormat* format) {
  if (format == nullptr) return kSoundErrInvalidParam;
  const WAVEFORMATEX w = ToWaveFormat(*format);
  return SoundResult(state_->buffer->SetFormat(&w));
}

// Gives access to a range of the circular buffer, in two parts if it runs over the end. In a
// 1000-byte buffer, offset 900 with 300 bytes gives 100 bytes in part1 and 200 from the buffer's
// start in part2. A caller passing no part2 gets just the first 100. Each successful Lock is to be
// ended by Unlock with the same pointers.
int32_t SoundBuffer::Lock(int32_t offset, int32_t bytes, void** part1, int32_t* bytes1, void** part2,
                          int32_t* bytes2) {
  if (part1 == nullptr || bytes1 == nullptr) return kSoundErrInvalidParam;
  *part1 = nullptr;
  *bytes1 = 0;
  // The outputs are cleared before the range is checked, so a refused or failed lock leaves null
  // pointers and zero sizes.
  if (part2 != nullptr) *part2 = nullptr;
  if (bytes2 != nullptr) *bytes2 = 0;
  if (offset < 0 || bytes <= 0) return kSoundErrInvalidParam;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  const HRESULT hr = state_->buffer->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), &p1, &n1,
                                          part2 != nullptr ? &p2 : nullptr, part2 != nullptr ? &n2 : nullptr, 0);
  if (FAILED(hr)) return SoundResult(hr);
  *part1 = p1;
  *bytes1 = static_cast<int32_t>(n1);
  if (part2 != nullptr) *part2 = p2;
  if (bytes2 != nullptr) *bytes2 = static_cast<int32_t>(n2);
  return kSoundOk;
}

// Takes the parts as Lock gave them, with the byte counts really written. A null part2 is normal
// for a range that did not wrap, and its count is then passed as 0.
int32_t SoundBuffer::Unlock(void* part1, int32_t bytes1, void* part2, int32_t bytes2) {
  if (part1 == nullptr || bytes1 < 0 || bytes2 < 0) return kSoundErrInvalidParam;
  return SoundResult(
      state_->buffer->Unlock(part1, static_cast<DWORD>(bytes1), part2, part2 != nullptr ? static_cast<DWORD>(bytes2) : 0));
}

int32_t SoundBuffer::Play(int32_t reserved, int32_t priority, int32_t flags) {
  return SoundResult(
      state_->buffer->Play(static_cast<DWORD>(reserved), static_cast<DWORD>(priority), static_cast<DWORD>(flags)));
}

int32_t SoundBuffer::Stop() { return SoundResult(state_->buffer->Stop()); }

int32_t SoundBuffer::SetVolume(int32_t volume) { return SoundResult(state_->buffer->SetVolume(volume)); }

int32_t SoundBuffer::GetVolume(int32_t* volume) {
  if (volume == nullptr) return kSoundErrInvalidParam;
  LONG v = 0;
  const HRESULT hr = state_->buffer->GetVolume(&v);
  // On failure the caller's value stays as it was; GetPan and GetFrequency do the same.
  if (SUCCEEDED(hr)) *volume = static_cast<int32_t>(v);
  return SoundResult(hr);
}

int32_t SoundBuffer::SetPan(int32_t pan) { return SoundResult(state_->buffer->SetPan(pan)); }

int32_t SoundBuffer::GetPan(int32_t* pan) {
  if (pan == nullptr) return kSoundErrInvalidParam;
  LONG v = 0;
  const HRESULT hr = state_->buffer->GetPan(&v);
  if (SUCCEEDED(hr)) *pan = static_cast<int32_t>(v);
  return SoundResult(hr);
}

int32_t SoundBuffer::SetFrequency(int32_t hz) {
  // A negative rate would reach the system as a huge one.
  if (hz < 0) return kSoundErrInvalidParam;
  return SoundResult(state_->buffer->SetFrequency(static_cast<DWORD>(hz)));
}

int32_t SoundBuffer::GetFrequency(int32_t* hz) {
  if (hz == nullptr) return kSoundErrInvalidParam;
  DWORD v = 0;
  const HRESULT hr = state_->buffer->GetFrequency(&v);
  if (SUCCEEDED(hr)) *hz = static_cast<int32_t>(v);
  return SoundResult(hr);
}

// Both positions are always asked for, so the caller may pass null for either one it does not
// need.
int32_t SoundBuffer::GetCurrentPosition(int32_t* play, int32_t* write) {
  DWORD p = 0;
  DWORD w = 0;
  const HRESULT hr = state_->buffer->GetCurrentPosition(&p, &w);
  if (FAILED(hr)) return SoundResult(hr);
  if (play != nullptr) *play = static_cast<int32_t>(p);
  if (write != nullptr) *write = static_cast<int32_t>(w);
  return kSoundOk;
}

int32_t SoundBuffer::SetCurrentPosition(int32_t offset) {
  if (offset < 0) return kSoundErrInvalidParam;
  return SoundResult(state_->buffer->SetCurrentPosition(static_cast<DWORD>(offset)));
}

// Uses the device's lock and list, so it must come before the device's own Release.
int32_t SoundBuffer::Release() {
  State* s = state_;
  {
    // The record leaves the list before anything is freed; otherwise the device's Release would
    // free it a second time. The lock covers the list alone and is dropped before the system call
    // below.
    std::lock_guard<std::mutex> g(s->device->lock);
    std::vector<State*>& list = s->device->buffers;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == s) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  s->buffer->Release();
  delete s;
  delete this;
  return kSoundOk;
}

}  // namespace qpz::plat
