// The fill: writes the bytes that are due into a voice's ring, data from its
// source and then silence, and hands what it copied to the capture.
#include <cstring>

#include "output/capture.h"
#include "output/voice_calls.h"
#include "platform/guarded_copy.h"

namespace qpz {
namespace {

// One locked region of the ring: at most two parts.
struct LockedRegion {
  void* part[2] = {nullptr, nullptr};
  int32_t bytes[2] = {0, 0};
  bool locked = false;
};

LockedRegion LockRing(int32_t slot, int32_t offset, int32_t bytes) {
  LockedRegion r;
  LockScope lock(kOutputLock);
  plat::SoundBuffer* b = Voice(slot).buffer;
  if (b == nullptr) return r;
  if (SoundCall(b->Lock(offset, bytes, &r.part[0], &r.bytes[0], &r.part[1], &r.bytes[1]), "LOCK")) {
    r.locked = true;
  } else {
    r = LockedRegion{};
  }
  return r;
}

void UnlockRing(int32_t slot, const LockedRegion& r) {
  if (!r.locked) return;
  BufferCall(slot, "UNLOCK", [&](plat::SoundBuffer* b) { return b->Unlock(r.part[0], r.bytes[0], r.part[1], r.bytes[1]); });
}

void Advance(VoiceBuffer& v, int32_t bytes) {
  v.written += bytes;
  v.source = reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(v.source) + bytes);
}

// Copies `bytes` of source data; returns the bytes copied (fewer when the
// source faulted).
int32_t CopyData(int32_t slot, int32_t offset, int32_t bytes) {
  VoiceBuffer& v = Voice(slot);
  const LockedRegion r = LockRing(slot, offset, bytes);
  int32_t copied = 0;
  for (int i = 0; i < 2 && r.locked; ++i) {
    if (r.bytes[i] <= 0) continue;
    const auto n = static_cast<int32_t>(plat::GuardedCopy(r.part[i], v.source, static_cast<size_t>(r.bytes[i])));
    Advance(v, n);
    copied += n;
    if (n < r.bytes[i]) break;  // an unreadable source: the rest is silence
  }
  UnlockRing(slot, r);
  return copied;
}

void WriteSilence(int32_t slot, int32_t bytes) {
  VoiceBuffer& v = Voice(slot);
  const LockedRegion r = LockRing(slot, v.written % v.length, bytes);
  for (int i = 0; i < 2 && r.locked; ++i) {
    if (r.bytes[i] <= 0) continue;
    std::memset(r.part[i], 0, static_cast<size_t>(r.bytes[i]));
    Advance(v, r.bytes[i]);
  }
  UnlockRing(slot, r);
}

}  // namespace

void FillVoice(int32_t bytes, int32_t slot) {
  if (!DeviceIsOpen() || !IsVoiceSlot(slot)) return;
  VoiceBuffer& v = Voice(slot);
  if (v.length <= 0 || bytes <= 0) return;
  const int32_t offset = v.written % v.length;
  if (bytes > v.length) bytes = v.length;
  int32_t data = bytes;
  int32_t silence = 0;
  if (v.continuous == 0 && v.mode == kModePlain) {
    const int64_t written = v.written;
    if (written < v.end && v.end < written + bytes) {
      data = v.end - v.written;
      silence = bytes - data;
    } else if (written >= v.end) {
      data = 0;
      silence = bytes;
    }
    if (written >= static_cast<int64_t>(v.end) + 2 * static_cast<int64_t>(v.length) && slot != kKeptFileVoice) {
      v.finished = 1;
    }
  }
  if (data > 0) {
    const int32_t copied = CopyData(slot, offset, data);
    if (copied > 0 && slot == Sound().CaptureSlot) {
      const auto* start = reinterpret_cast<const uint8_t*>(v.source) - copied;
      AppendCapture(slot, reinterpret_cast<const int16_t*>(start), copied);
    }
  }
  if (silence > 0) WriteSilence(slot, silence);
}

}  // namespace qpz
