// The mix step (RTimer on the worker): the play position, one round of
// mixing under MixLock, and the pre-roll rule that starts the arrangement
// output once four seconds are mixed. A round keeps a zeroed region in front
// of the mixing, mixes one chunk of the track that lags most, copies the
// left channel of centre tracks into the right (the mono copy), publishes
// the write limit up to which the arrangement output may play, and adds the
// drum bus, which appends each final step to a running export.
#include "engine/mix_step.h"

#include <bit>
#include <climits>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/mix_export.h"
#include "engine/mix_kernels.h"
#include "engine/output_link.h"
#include "engine/play_queue.h"
#include "engine/shared.h"
#include "engine/transport_hooks.h"
#include "formats/byte_fields.h"
#include "output/player_hooks.h"

namespace qpz {
namespace {

constexpr int32_t kChunkMargin = 120;  // room for a decoder entry past the chunk end
constexpr int32_t kOutputWriteLimit = 352800;

// Zero-based ring offset of a stream position.
int32_t RingOffset(int32_t position, int32_t ringBytes) {
  int32_t o = position % ringBytes;
  return o < 0 ? o + ringBytes : o;
}

// The lowest of every busy track's MixPos and every non-empty queue's next
// Start (only centre tracks when centreOnly), or kNoEnd when none.
int32_t LowestTrackPosition(bool centreOnly) {
  EngineState& e = gEngine;
  int32_t lowest = kNoEnd;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    if (centreOnly && LoadShared(t.Pan) != kTrackPanCentre) continue;
    if (TrackBusy(t) && t.MixPos < lowest) lowest = t.MixPos;
    if (!QueueEmpty(t) && NextRequest(t).Start < lowest) lowest = NextRequest(t).Start;
  }
  return lowest;
}

// Mixes one chunk of the track that lags most, up to the region its pan
// may write.
void MixOneTrackChunk() {
  EngineState& e = gEngine;
  const Transport& tr = e.transport;
  int32_t chosen = -1;
  int16_t chosenPan = 0;
  int32_t chosenLimit = 0;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    if (t.State == kTrackIdle) continue;
    const int16_t pan = LoadShared(t.Pan);
    // Centre tracks mix into the left channel up to the cleared region;
    // panned ones only where the mono copy is done.
    const int32_t limit = pan == kTrackPanCentre ? tr.ClearedTo : tr.MonoDoneTo;
    if (t.MixPos > limit - e.sizes.MixGuard || t.MixPos >= t.EndPos) continue;
    if (Unread(t) <= (t.State < 0 ? 16 : 0)) continue;
    if (chosen < 0 || t.MixPos < e.tracks.Tracks[chosen].MixPos) {
      chosen = i;
      chosenPan = pan;
      chosenLimit = limit;
    }
  }
  if (chosen < 0) return;
  TrackSlot& t = e.tracks.Tracks[chosen];
  int32_t len = chosenLimit - t.MixPos - kChunkMargin;
  if (len > e.sizes.MaxMixChunk) len = e.sizes.MaxMixChunk;
  if (static_cast<int64_t>(len) > static_cast<int64_t>(t.EndPos) - t.MixPos) len = t.EndPos - t.MixPos;
  t.ChunkLen = len;
  t.SourceEnd = t.DataStart + t.Filled - (t.State < 0 ? 12 : 0);
  PrepareMixTarget(t);
  const int32_t readFrom = t.ReadPos;
  MixTrackWithPan(t, chosenPan);
  t.MixPos += t.Produced;
  // A file read whole whose rest the kernel cannot take (a code or sample cut
  // off by the file's end) is done too; else it would be chosen forever.
  const bool stuck = t.Produced == 0 && t.ReadPos == readFrom;
  if (t.State == kTrackAllRead && (Unread(t) <= 3 || stuck)) {
    t.State = kTrackIdle;
    t.Filled = 0;
  }
}

// Sets the right sample of `count` frames to their left one. A frame is one
// 32-bit word on a little-endian machine, the left sample in its low half:
// whole groups of words are copied as words, which the compiler puts on
// vector lanes.
void CopyLeftToRight(int16_t* frame, int32_t count) {
  int32_t j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr int32_t kGroup = 16;
    for (; j + kGroup <= count; j += kGroup) {
      uint32_t words[kGroup];
      std::memcpy(words, frame + 2 * j, sizeof words);
      for (uint32_t& w : words) w = (w & 0xFFFFu) * 0x10001u;
      std::memcpy(frame + 2 * j, words, sizeof words);
    }
  }
  for (; j < count; ++j) frame[2 * j + 1] = frame[2 * j];
}

// Centre tracks mix into the left channel only: copies it into the right
// up to where every centre track has mixed (panned tracks mix after it).
void MonoCopy() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  int64_t b = LowestTrackPosition(true);
  if (tr.ClearedTo < b) b = tr.ClearedTo;
  const int32_t playEnd = LoadShared(tr.PlayEnd);
  if (playEnd < b) b = playEnd;
  b -= 64;
  if (b - tr.MonoDoneTo < 8192) return;
  if (b - tr.MonoDoneTo > 150000) b = tr.MonoDoneTo + 150000;
  const int32_t ringBytes = e.sizes.MixRingBytes;
  int16_t* ring = e.buffers.MixRing;
  int32_t frames = static_cast<int32_t>((b - tr.MonoDoneTo) / 4);
  int32_t f = RingOffset(tr.MonoDoneTo, ringBytes) / 4;
  const int32_t ringFrames = ringBytes / 4;
  while (frames > 0) {
    int32_t piece = ringFrames - f;
    if (piece > frames) piece = frames;
    CopyLeftToRight(ring + 2 * f, piece);
    frames -= piece;
    f = 0;
  }
  tr.MonoDoneTo = static_cast<int32_t>(b);
}

// The arrangement output may play up to where the ring is final.
void PublishWriteLimit() {
  EngineState& e = gEngine;
  if (LinkDeviceAbsent() || e.CaptureMode == 1 || e.transport.Prerolled != 1) return;
  LinkSetArrangementWriteLimit(LowestMixedPosition());
}

void SetPlayPos(int32_t position) {
  StoreShared(gEngine.transport.PlayPos, position);
  StoreShared(gEngine.transport.PlayMs, position / 882 * 5);
}

// True while some track holds the pre-roll back.
bool PrerollHeldBack() {
  EngineState& e = gEngine;
  const int32_t preroll = e.sizes.PrerollBytes;
  const Transport& tr = e.transport;
  if (tr.ClearedTo < preroll || tr.MonoDoneTo < preroll) return true;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    if (!TrackBusy(t)) {
      if (!QueueEmpty(t) && NextRequest(t).Start < preroll) return true;
    } else if (t.MixPos < preroll) {
      return true;
    }
  }
  return false;
}

}  // namespace

void OutputReset() {
  EngineState& e = gEngine;
  StoreShared(e.transport.OutputStarting, 1);
  LinkMarkOutputStarted();
  StoreShared(e.transport.OutputStarting, 0);
}

void StartOutput() {
  OutputReset();
  EngineState& e = gEngine;
  LinkStartArrangementStream(e.buffers.MixRing, e.sizes.MixRingBytes, kOutputWriteLimit);
}

void ClearAhead() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  const EngineSizes& s = e.sizes;
  int64_t target = tr.Prerolled > 0 ? static_cast<int64_t>(LoadShared(tr.PlayPos)) + s.ReadAhead : s.MixRingBytes - 2;
  if (target - s.ClearAheadMax > tr.MonoDoneTo) target = static_cast<int64_t>(tr.MonoDoneTo) + s.ClearAheadMax;
  if (target - 8192 < tr.ClearedTo) return;
  if (tr.Prerolled > 0 && target - tr.ClearedTo > 250000) target = static_cast<int64_t>(tr.ClearedTo) + 250000;
  // The span is never longer than the ring, so it wraps at most once.
  uint8_t* ring = reinterpret_cast<uint8_t*>(e.buffers.MixRing);
  int64_t span = target - tr.ClearedTo;
  if (span > s.MixRingBytes) span = s.MixRingBytes;
  int32_t from = tr.ClearedTo % s.MixRingBytes;
  if (from < 0) from += s.MixRingBytes;
  while (span > 0) {
    int64_t piece = s.MixRingBytes - from;
    if (piece > span) piece = span;
    std::memset(ring + from, 0, static_cast<size_t>(piece));
    span -= piece;
    from = 0;
  }
  tr.ClearedTo = static_cast<int32_t>(target);
}

int32_t LowestMixedPosition() {
  const Transport& tr = gEngine.transport;
  int32_t lowest = LowestTrackPosition(false);
  if (tr.ClearedTo < lowest) lowest = tr.ClearedTo;
  const int32_t playEnd = LoadShared(tr.PlayEnd);
  if (playEnd < lowest) lowest = playEnd;
  if (tr.MonoDoneTo < lowest) lowest = tr.MonoDoneTo;
  return lowest;
}

void DrumBusStep() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  const DrumBusLink& bus = tr.drumBus;
  const int32_t stepBytes = e.grid.StepBytes;
  // The steps of this call go to a running export in one append before the
  // clock moves: the ring holds them untouched until the next clearing, and
  // one large write costs the file system far less than a write per step.
  const int32_t firstPos = LoadShared(tr.DrumRenderPos);
  int32_t renderPos = firstPos;
  for (int round = 0; round < 61; ++round) {
    const int32_t mixedTo = LowestMixedPosition();
    StoreShared(tr.MixedTo, mixedTo);
    if (static_cast<int64_t>(mixedTo) < static_cast<int64_t>(renderPos) + stepBytes || mixedTo < 0) break;
    if (stepBytes <= 0) break;
    const bool drumsReady = bus.ring != nullptr && bus.ringBytes >= 4 && bus.renderStep != nullptr &&
                            !(bus.mute != nullptr && LoadShared(*bus.mute) == 1);
    if (!drumsReady) {
      // Without the drum machine an export still moves on: its clock passes
      // the step over silence.
      if (e.CaptureMode != 1) break;
      renderPos += stepBytes;
      continue;
    }
    if (!bus.renderStep(stepBytes)) break;
    const int32_t volume = (bus.volume != nullptr ? LoadShared(*bus.volume) : 0) >> 2;
    const int32_t ringValues = e.sizes.MixRingBytes / 2;
    const int32_t drumValues = bus.ringBytes / 2;
    int32_t m = RingOffset(renderPos, e.sizes.MixRingBytes) / 2;
    int32_t d = RingOffset(renderPos, bus.ringBytes) / 2;
    int16_t* ring = e.buffers.MixRing;
    for (int32_t i = 0; i < stepBytes / 2; ++i) {
      // The product in 64 bits: a loud drum volume saturates instead of wrapping.
      ring[m] = SaturateSymmetric16(((static_cast<int64_t>(bus.ring[d]) * volume) >> 13) + ring[m]);
      if (++m == ringValues) m = 0;
      if (++d == drumValues) d = 0;
    }
    renderPos += stepBytes;
  }
  if (renderPos == firstPos) return;
  if (e.CaptureMode == 1) AppendExportRegion(firstPos, renderPos);
  StoreShared(tr.DrumRenderPos, renderPos);
}

int32_t MixStep() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  if (!EngineReady()) return Status();
  if (LoadShared(tr.Running) == 0) {
    SetPlayPos(0);
    return 1;
  }
  if (e.CaptureMode != 0) {
    SetPlayPos(LoadShared(tr.DrumRenderPos));
  } else if (tr.Prerolled <= 0) {
    SetPlayPos(0);
  } else if (LoadShared(tr.OutputStarting) == 0) {
    SetPlayPos(LinkMeasuredArrangementPosition());
  }
  {
    LockScope mix(kMixLock);
    ClearAhead();
    MixOneTrackChunk();
    MonoCopy();
    PublishWriteLimit();
    DrumBusStep();
  }
  // An export's clock shows the span this step appended at once, not a pass
  // later: a host waiting for the end sees it without another pass.
  if (e.CaptureMode != 0) SetPlayPos(LoadShared(tr.DrumRenderPos));
  if (tr.Prerolled == 0) {
    // The rule reads the mix positions, which an export's begin resets from
    // the host's thread under MixLock.
    bool heldBack;
    {
      LockScope mix(kMixLock);
      heldBack = PrerollHeldBack();
    }
    if (heldBack) return Status();
    tr.Prerolled = 1;
    if (e.CaptureMode != 1) {
      StoreShared(tr.PlayReady, 1);
      if (LoadShared(e.params.ParamTable[kParamMixStep]) == 1) StartOutput();
    }
  }
  // A recording requested for the take starts with the first mix step after
  // pre-roll, so that the take lines up with the arrangement.
  const OutputHooks& out = Hooks();
  const int32_t request = out.recordRequest != nullptr ? out.recordRequest() : 0;
  if (request == 1 || request == 2) {
    const TransportHooks& h = TransportHooksTable();
    if (h.startRecording != nullptr) h.startRecording();
    if (out.setRecordRequest != nullptr) out.setRecordRequest(3);
  }
  return Status();
}

int32_t RunMixStep() {
  WorkerGroup& w = gEngine.worker;
  if (LoadShared(w.LocksReady) != 1) return Status();
  // Beside the worker's passes a step on this thread would race with its
  // stream step: the worker runs it with its next pass instead, and the
  // caller gets what that step returned. A worker that does not come round
  // within about 210 ms leaves the step asked and gives the status word.
  if (w.WorkerThread.Running()) {
    const int32_t before = LoadShared(w.MixStepsRun);
    StoreShared(w.MixStepAsked, 1);
    w.WorkerWake.Notify();
    for (int i = 0; i < 21 && LoadShared(w.MixStepsRun) == before; ++i) w.MixStepDone.WaitFor(10);
    return LoadShared(w.MixStepsRun) != before ? LoadShared(w.MixStepResult) : Status();
  }
  return MixStep();
}

}  // namespace qpz
