// Operations on one buffer of the software sound device.
#include <cstddef>
#include <cstring>

#include "platform/soft_sound/sound_internal.h"

namespace qpz::plat {
namespace {

using Guard = std::lock_guard<std::mutex>;

// GetFormat copies the struct out as raw leading bytes, so a field at another offset would hand
// callers a shifted record; the build stops instead.
static_assert(offsetof(SoundFormat, avgBytesPerSec) == 8 && offsetof(SoundFormat, extraSize) == 16,
              "SoundFormat must have the layout of the 18-byte format record");

// The flags are written once, by CreateSoundBuffer before the caller gets the handle, so the
// methods below can test them without the lock.
bool Has(const SoundBuffer::State* s, int32_t flag) { return (s->flags & flag) != 0; }

// Frames of the play cursor, rounded down.
int32_t PlayFrame(const SoundBuffer::State* s) { return static_cast<int32_t>(s->position >> 32); }

}  // namespace

int32_t SoundBuffer::GetFormat(SoundFormat* format, int32_t bytes, int32_t* written) {
  if (format == nullptr || bytes <= 0) return kSoundErrInvalidParam;
  SoundFormat f;
  {
    // SetFormat may replace the primary format on another thread, so the whole record is copied
    // under the lock and the caller's memory is filled after it.
    Guard g(state_->device->lock);
    f = state_->primary ? state_->device->primaryFormat : state_->format;
  }
  // A larger request is cut to the record's size and a smaller one is honoured: 16 bytes give
  // everything before extraSize, and written becomes 16.
  const int32_t n = bytes < kSoundFormatBytes ? bytes : kSoundFormatBytes;
  // The fields lie at the offsets of the 18-byte record, so a short read
  // gives the leading fields only.
  std::memcpy(format, &f, static_cast<size_t>(n));
  if (written != nullptr) *written = n;
  return kSoundOk;
}

int32_t SoundBuffer::SetFormat(const SoundFormat* format) {
  if (!state_->primary) return kSoundErrInvalidCall;
  if (format == nullptr || format->tag != 1 || format->channels < 1 || format->channels > 2 ||
      (format->bitsPerSample != 8 && format->bitsPerSample != 16) || format->samplesPerSec < kFrequencyMin ||
      format->samplesPerSec > kFrequencyMax)
    return kSoundErrInvalidParam;
  Guard g(state_->device->lock);
  // SetCooperativeLevel writes the level under this same lock, so the check and the store below
  // see one consistent level.
  if (state_->device->level < kLevelPriority) return kSoundErrPriorityNeeded;
  // The mixer always renders 44.1 kHz 16-bit stereo; the primary format is
  // what the device reports from now on.
  state_->device->primaryFormat = *format;
  CountPrimaryFormatSet();
  return kSoundOk;
}

int32_t SoundBuffer::Lock(int32_t offset, int32_t bytes, void** part1, int32_t* bytes1, void** part2,
                          int32_t* bytes2) {
  if (part1 == nullptr || bytes1 == nullptr) return kSoundErrInvalidParam;
  *part1 = nullptr;
  *bytes1 = 0;
  // The outputs are cleared before the remaining checks, so a call refused below leaves null
  // pointers and zero sizes rather than old values.
  if (part2 != nullptr) *part2 = nullptr;
  if (bytes2 != nullptr) *bytes2 = 0;
  State* s = state_;
  if (s->primary) return kSoundErrInvalidCall;
  if (offset < 0 || offset >= s->length || bytes <= 0 || bytes > s->length) return kSoundErrInvalidParam;
  // A range that passes the end of the ring continues at its start. With length 1000, offset 900
  // and bytes 300, the first part is 100 bytes at 900 and the second is 200 bytes at 0.
  const int32_t first = bytes <= s->length - offset ? bytes : s->length - offset;
  const int32_t second = bytes - first;
  // A range that wraps needs somewhere to report its second part. This is refused before the count
  // goes up, so the caller owes no Unlock.
  if (second > 0 && (part2 == nullptr || bytes2 == nullptr)) return kSoundErrInvalidParam;
  Guard g(s->device->lock);
  // Only a count: RenderMix does not look at it, so a playing buffer goes on being mixed while it
  // is locked, and several Lock calls may be open at once.
  ++s->locks;
  *part1 = s->data.data() + offset;
  *bytes1 = first;
  if (second > 0) {
    *part2 = s->data.data();
    *bytes2 = second;
  }
  return kSoundOk;
}

// The caller wrote straight into the ring, so there is nothing to copy back. The sizes and the
// second part are ignored, and the first pointer is only tested for null.
int32_t SoundBuffer::Unlock(void* part1, int32_t, void*, int32_t) {
  State* s = state_;
  if (part1 == nullptr) return kSoundErrInvalidParam;
  Guard g(s->device->lock);
  if (s->locks <= 0) return kSoundErrInvalidCall;
  --s->locks;
  return kSoundOk;
}

// Leaves the position alone, so a stopped buffer resumes where it was. One that ran to its end
// starts from frame 0, because MixBuffer resets the position there. On a buffer already playing,
// only the looping choice changes.
int32_t SoundBuffer::Play(int32_t reserved, int32_t, int32_t flags) {
  if (reserved != 0) return kSoundErrInvalidParam;
  if (state_->primary) return kSoundOk;  // the primary buffer always runs
  Guard g(state_->device->lock);
  state_->playing = true;
  state_->looping = (flags & kPlayLooping) != 0;
  return kSoundOk;
}

int32_t SoundBuffer::Stop() {
  Guard g(state_->device->lock);
  state_->playing = false;
  return kSoundOk;
}

// Volume is in hundredths of a decibel and pan lowers one side only, so both feed ComputeGains.
// Volume -600 with pan 1000 gives -1600 on the left (gain 5193) and -600 on the right (gain
// 16423), where 32768 is unity.
int32_t SoundBuffer::SetVolume(int32_t volume) {
  if (!Has(state_, kBufferCtrlVolume)) return kSoundErrControlUnavailable;
  if (volume < kVolumeMin || volume > kVolumeMax) return kSoundErrInvalidParam;
  Guard g(state_->device->lock);
  state_->volume = volume;
  ComputeGains(state_);
  return kSoundOk;
}

int32_t SoundBuffer::GetVolume(int32_t* volume) {
  if (volume == nullptr) return kSoundErrInvalidParam;
  if (!Has(state_, kBufferCtrlVolume)) return kSoundErrControlUnavailable;
  Guard g(state_->device->lock);
  *volume = state_->volume;
  return kSoundOk;
}

int32_t SoundBuffer::SetPan(int32_t pan) {
  if (!Has(state_, kBufferCtrlPan)) return kSoundErrControlUnavailable;
  if (pan < kPanLeft || pan > kPanRight) return kSoundErrInvalidParam;
  Guard g(state_->device->lock);
  state_->pan = pan;
  ComputeGains(state_);
  return kSoundOk;
}

int32_t SoundBuffer::GetPan(int32_t* pan) {
  if (pan == nullptr) return kSoundErrInvalidParam;
  if (!Has(state_, kBufferCtrlPan)) return kSoundErrControlUnavailable;
  Guard g(state_->device->lock);
  *pan = state_->pan;
  return kSoundOk;
}

// The mixer reads the rate at its next piece and derives its step from it: 22050 Hz moves the play
// cursor half a source frame per output frame.
int32_t SoundBuffer::SetFrequency(int32_t hz) {
  if (!Has(state_, kBufferCtrlFrequency)) return kSoundErrControlUnavailable;
  if (hz != 0 && (hz < kFrequencyMin || hz > kFrequencyMax)) return kSoundErrInvalidParam;
  Guard g(state_->device->lock);
  // 0 means "the buffer's own rate".
  state_->frequency = hz == 0 ? state_->format.samplesPerSec : hz;
  return kSoundOk;
}

int32_t SoundBuffer::GetFrequency(int32_t* hz) {
  if (hz == nullptr) return kSoundErrInvalidParam;
  if (!Has(state_, kBufferCtrlFrequency)) return kSoundErrControlUnavailable;
  Guard g(state_->device->lock);
  *hz = state_->frequency;
  return kSoundOk;
}

int32_t SoundBuffer::GetCurrentPosition(int32_t* play, int32_t* write) {
  State* s = state_;
  if (s->primary) return kSoundErrInvalidCall;
  Guard g(s->device->lock);
  const int32_t align = s->format.blockAlign;
  // The fraction of the 32.32 position is dropped, so the play offset falls on a frame boundary.
  const int32_t playByte = PlayFrame(s) * align;
  if (play != nullptr) *play = playByte;
  // For a period of 441 frames at 22050 Hz the lead is 220 + 1 frames, or 884 bytes in 16-bit
  // stereo, wrapped at the ring's end. A stopped buffer has no lead, so both cursors agree.
  if (write != nullptr) {
    // The mixer may take up to one period ahead of the play cursor.
    const int64_t lead = s->playing ? static_cast<int64_t>(s->device->mixScratch.size() / kMixChannels) *
                                          s->frequency / kMixRate + 1
                                    : 0;
    *write = static_cast<int32_t>((playByte + lead * align) % s->length);
  }
  return kSoundOk;
}

int32_t SoundBuffer::SetCurrentPosition(int32_t offset) {
  State* s = state_;
  if (s->primary) return kSoundErrInvalidCall;
  if (offset < 0 || offset >= s->length) return kSoundErrInvalidParam;
  Guard g(s->device->lock);
  // Rounds down to a whole frame and clears the fraction: with 4-byte frames, offset 10 becomes
  // frame 2. The length is a multiple of the frame size, so the result stays below frameCount, as
  // MixBuffer requires.
  s->position = static_cast<uint64_t>(offset / s->format.blockAlign) << 32;
  return kSoundOk;
}

int32_t SoundBuffer::Release() {
  State* s = state_;
  SoundDevice::State* device = s->device;
  {
    // Once the state is off the device's list under the lock, no mix can reach it, so it can be
    // deleted after the lock is dropped.
    Guard g(device->lock);
    if (s->primary) {
      device->primary = nullptr;
    } else {
      for (size_t i = 0; i < device->buffers.size(); ++i) {
        if (device->buffers[i] == s) {
          device->buffers.erase(device->buffers.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
  }
  delete s;
  delete this;
  return kSoundOk;
}

}  // namespace qpz::plat
