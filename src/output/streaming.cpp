// The output streaming: the fill that writes the bytes that are due into a
// voice's ring (data from its source, then silence) and hands what it copied
// to the capture; the streaming pass that keeps every playing voice filled
// ahead of its play position; and the start of a loop stream.
#include "output/streaming.h"

#include <atomic>
#include <cstring>

#include "output/capture.h"
#include "output/player_hooks.h"
#include "output/voice_calls.h"
#include "output/voice_controls.h"
#include "platform/guarded_copy.h"
#include "platform/system.h"

namespace qpz {

// ---- The fill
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

// ---- The streaming pass
namespace {

constexpr int32_t kLoopMinimum = 4096;
constexpr int32_t kFileMinimum = 2048;
constexpr int32_t kPlayerMinimum = 256;
constexpr int32_t kDrumMinimum = 512;
constexpr int32_t kPeakProbes = 16;

// When the passes ran (the worker's, and any the host runs itself).
std::atomic<int64_t> gPasses{0};
std::atomic<uint32_t> gLastPass{0};
std::atomic<uint32_t> gLongestGap{0};

void NotePass() {
  const uint32_t now = plat::TimeGetTime();
  const uint32_t last = gLastPass.exchange(now);
  if (gPasses.fetch_add(1) > 0) {
    const uint32_t gap = now - last;
    uint32_t seen = gLongestGap.load();
    while (gap > seen && !gLongestGap.compare_exchange_weak(seen, gap)) {
    }
  }
}

// Bytes due on a voice: up to its fill target, ahead of its position.
int64_t Due(const VoiceBuffer& v) {
  return static_cast<int64_t>(v.position) + v.length - v.margin - v.written;
}

// Fills n bytes from a source that wraps after `wrap` bytes back to `start`,
// as often as n needs (a file shorter than one fill wraps several times).
// The source is set from the write counter first: after a first fill that
// ended exactly at the end of the source (r = 0) it would otherwise point
// past it.
void FillWrapping(int32_t slot, int64_t n, int32_t wrap, const int16_t* start) {
  VoiceBuffer& v = Voice(slot);
  int32_t r = v.written % wrap;
  v.source = reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(start) + r);
  while (r + n >= wrap) {
    const int32_t before = v.written;
    FillVoice(wrap - r, slot);
    v.source = start;
    n = r + n - wrap;
    r = 0;
    // A fill that wrote nothing (a failed lock) ends the pass.
    if (v.written == before) return;
  }
  FillVoice(static_cast<int32_t>(n), slot);
}

void StreamLoop(int32_t slot) {
  VoiceBuffer& v = Voice(slot);
  DGetZeitImpl(slot);
  int64_t target = static_cast<int64_t>(v.position) + v.length - v.margin;
  const int32_t limit = v.writeLimit;
  if (target > limit) target = limit;
  int64_t n = target - v.written;
  if (n > v.loopLength) n = v.loopLength;
  if (n > kLoopMinimum && v.loopLength > 0) FillWrapping(slot, n, v.loopLength, v.origin);
}

void StreamFileNow(int32_t slot) {
  VoiceBuffer& v = Voice(slot);
  DGetZeitImpl(slot);
  int64_t n = Due(v);
  // A file no longer than the minimum write is streamed too, wrapping within
  // the fill: a one-shot then ends in silence instead of repeating with the
  // ring, and a short loop has no gap.
  const int64_t cap = v.end > kFileMinimum ? v.end : v.length;
  if (n > cap) n = cap;
  if (n <= kFileMinimum || v.end <= 0) return;
  // A one-shot past its end writes silence in one piece.
  if (v.continuous == 0 && v.written >= v.end) FillVoice(static_cast<int32_t>(n), slot);
  else FillWrapping(slot, n, v.end, v.origin);
}

void StreamPlayer(int32_t slot) {
  const OutputHooks& h = Hooks();
  if (h.wetRing == nullptr || h.wetRingBytes == nullptr || h.produceWet == nullptr) return;
  VoiceBuffer& v = Voice(slot);
  DGetZeitImpl(slot);
  int16_t* ring = h.wetRing();
  const int32_t R = h.wetRingBytes();
  if (ring == nullptr || R <= 0) return;
  int64_t n = Due(v);
  if (n > R) n = R;
  if (n > kPlayerMinimum) {
    const auto o = static_cast<int32_t>(reinterpret_cast<const uint8_t*>(v.source) - reinterpret_cast<const uint8_t*>(ring));
    if (h.playerEffectSet != nullptr) h.playerEffectSet();
    if (o + n >= R) {
      if (R - o > 0) {
        h.produceWet(R - o, v.written);
        FillVoice(R - o, slot);
      }
      v.source = ring;
      n = o + n - R;
    }
    h.produceWet(static_cast<int32_t>(n), v.written);
    FillVoice(static_cast<int32_t>(n), slot);
  }
  // The level display probes the wet ring around the play position on every
  // pass.
  int32_t peak = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(ring);
  for (int32_t j = 0; j < kPeakProbes; ++j) {
    const int64_t at = (static_cast<int64_t>(v.position) + 32 * j) % R;
    if (at + 2 > R) continue;
    int16_t s = 0;
    std::memcpy(&s, bytes + at, 2);
    const int32_t a = s < 0 ? -s : s;
    if (a > peak) peak = a;
  }
  if (h.setSamplePeak != nullptr) h.setSamplePeak(peak);
}

void StreamDrums(int32_t slot) {
  const OutputHooks& h = Hooks();
  if (gEngine.CaptureMode == 1 || h.drumRing == nullptr || h.drumRingBytes == nullptr || h.renderDrums == nullptr)
    return;
  VoiceBuffer& v = Voice(slot);
  DGetZeitImpl(slot);
  int16_t* ring = h.drumRing();
  const int32_t D = h.drumRingBytes();
  if (ring == nullptr || D <= 0) return;
  int64_t n = Due(v);
  if (n > D) n = D;
  // One step per pass at most, and only a whole step.
  const int32_t step = gEngine.grid.StepBytes;
  n = n > step ? step : 0;
  if (n <= kDrumMinimum) return;
  const int32_t r = v.written % D;
  if (r + n >= D) {
    const int32_t f = D - r;
    if (f > 0) {
      h.renderDrums(f, v.written);
      FillVoice(f, slot);
    }
    v.source = ring;
    n -= f;
  }
  if (n > 0) {
    h.renderDrums(static_cast<int32_t>(n), v.written);
    FillVoice(static_cast<int32_t>(n), slot);
  }
}

int32_t StreamingPass() {
  if (gEngine.CaptureMode == 1 || Sound().RecordingActive != 0) return 1;
  for (int32_t slot = kFirstVoice; slot <= kLastVoice; ++slot) {
    const VoiceBuffer& v = Voice(slot);
    if (v.created != 1) continue;
    if (v.loopLength != 0) {
      StreamLoop(slot);
    } else if (v.file != 0) {
      StreamFileNow(slot);
    } else if (v.mode == kModePlayer) {
      StreamPlayer(slot);
    } else if (v.mode == kModeDrums) {
      StreamDrums(slot);
    }
    // The click is written once when it starts; other voices need nothing.
  }
  return 1;
}

}  // namespace

void StreamFileVoice(int32_t slot) {
  if (IsVoiceSlot(slot) && Voice(slot).created == 1 && Voice(slot).file != 0) StreamFileNow(slot);
}

int32_t DPlayUpdatePass() {
  if (gEngine.worker.LocksReady == 0) return 0;
  NotePass();
  SoundOutput& s = Sound();
  if (gEngine.CaptureMode == 1 || !DeviceIsOpen() || s.RecordingActive != 0) return 1;
  for (int32_t slot = kFirstVoice; slot <= kLastVoice; ++slot) {
    if (Voice(slot).finished == 1 && Hooks().closeFilePlayer != nullptr) Hooks().closeFilePlayer(slot);
  }
  LockScope player(kPlayerLock);
  if (s.VoicesInitialised != 1) return 0;
  return StreamingPass();
}

void StartLoopStream(const int16_t* ring, int32_t ringBytes, int32_t writeLimit, int32_t continuous, int32_t slot) {
  SoundOutput& s = Sound();
  if (s.RecordingActive != 0 || gEngine.CaptureMode == 1 || !IsVoiceSlot(slot)) return;
  ReleaseVoice(slot);
  DStartImpl(slot);
  VoiceBuffer& v = Voice(slot);
  v.origin = ring;
  v.writeLimit = writeLimit;
  int32_t count = writeLimit < ringBytes ? writeLimit : ringBytes;
  if (v.length - v.margin < count) count = v.length - v.margin;
  PrepareVoice(ring, count, continuous, slot);
  const OutputHooks& h = Hooks();
  if (h.recordRequest != nullptr && h.recordRequest() == 1) {
    if (h.startClick != nullptr) h.startClick(0);
    if (h.setRecordRequest != nullptr) h.setRecordRequest(2);
  } else if (h.drumPreloaded != nullptr && h.drumPreloaded() == 1) {
    // Both rings start in the same locked section, so they stay in step.
    LockScope lock(kOutputLock);
    BufferCall(slot, "Play", [](plat::SoundBuffer* b) { return b->Play(0, 0, plat::kPlayLooping); });
    if (s.MasterVolume != 0) {
      BufferCall(kArrangementVoice, "Fader1", [&](plat::SoundBuffer* b) { return b->SetVolume(s.MasterVolume); });
    }
    BufferCall(kDrumVoice, "Play", [](plat::SoundBuffer* b) { return b->Play(0, 0, plat::kPlayLooping); });
    BufferCall(slot, "Pitch", [&](plat::SoundBuffer* b) { return b->SetFrequency(v.frequency); });
  } else {
    PlayVoice(slot);
  }
  v.loopLength = ringBytes;
  v.end = ringBytes;
}

void SetArrangementWriteLimit(int32_t limit) { Voice(kArrangementVoice).writeLimit = limit; }
int32_t ArrangementPosition() { return Voice(kArrangementVoice).position; }
void MarkOutputStarted() { Sound().OutputStartedMark = 0; }
void RestartDrumVoiceCount() { Voice(kDrumVoice).written = 0; }

OutputPassStats GetOutputPassStats() {
  OutputPassStats s;
  s.passes = gPasses.load();
  s.longestGapMs = gLongestGap.load();
  return s;
}

void ResetOutputPassStats() {
  gPasses = 0;
  gLongestGap = 0;
}

}  // namespace qpz
