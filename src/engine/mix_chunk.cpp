#include "engine/mix_chunk.h"
#include "engine/mix_export.h"

#include <climits>

#include "engine/engine_state.h"
#include "engine/mix_kernels.h"
#include "engine/play_queue.h"
#include "engine/shared.h"
#include "engine/transport.h"

namespace qpz {
namespace {

constexpr int32_t kChunkMargin = 120;  // room for a decoder entry past the chunk end

// Zero-based ring offset of a stream position.
int32_t RingOffset(int32_t position, int32_t ringBytes) {
  int32_t o = position % ringBytes;
  return o < 0 ? o + ringBytes : o;
}

}  // namespace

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
    const int32_t limit = pan == 0 ? tr.ClearedTo : tr.MonoDoneTo;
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
    int16_t* frame = ring + 2 * f;
    for (int32_t j = 0; j < piece; ++j) frame[2 * j + 1] = frame[2 * j];
    frames -= piece;
    f = 0;
  }
  tr.MonoDoneTo = static_cast<int32_t>(b);
}

void DrumBusStep() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  const DrumBusLink& bus = tr.drumBus;
  const int32_t stepBytes = e.grid.StepBytes;
  for (int round = 0; round < 61; ++round) {
    const int32_t mixedTo = LowestMixedPosition();
    StoreShared(tr.MixedTo, mixedTo);
    const int32_t renderPos = LoadShared(tr.DrumRenderPos);
    if (static_cast<int64_t>(mixedTo) < static_cast<int64_t>(renderPos) + stepBytes || mixedTo < 0) return;
    if (stepBytes <= 0) return;
    const bool drumsReady = bus.ring != nullptr && bus.ringBytes >= 4 && bus.renderStep != nullptr &&
                            !(bus.mute != nullptr && LoadShared(*bus.mute) == 1);
    if (!drumsReady) {
      // Without the drum machine an export still moves on: its clock passes
      // the step over silence.
      if (e.CaptureMode != 1) return;
      AppendExportRegion(renderPos, renderPos + stepBytes);
      StoreShared(tr.DrumRenderPos, renderPos + stepBytes);
      continue;
    }
    if (!bus.renderStep(stepBytes)) return;
    const int32_t volume = (bus.volume != nullptr ? LoadShared(*bus.volume) : 0) >> 2;
    const int32_t ringValues = e.sizes.MixRingBytes / 2;
    const int32_t drumValues = bus.ringBytes / 2;
    int32_t m = RingOffset(renderPos, e.sizes.MixRingBytes) / 2;
    int32_t d = RingOffset(renderPos, bus.ringBytes) / 2;
    int16_t* ring = e.buffers.MixRing;
    for (int32_t i = 0; i < stepBytes / 2; ++i) {
      // The product in 64 bits: a loud drum volume saturates instead of wrapping.
      int64_t v = ((static_cast<int64_t>(bus.ring[d]) * volume) >> 13) + ring[m];
      v = v >= 32767 ? 32767 : v < -32767 ? -32767 : v;
      ring[m] = static_cast<int16_t>(v);
      if (++m == ringValues) m = 0;
      if (++d == drumValues) d = 0;
    }
    if (e.CaptureMode == 1) AppendExportRegion(renderPos, renderPos + stepBytes);
    StoreShared(tr.DrumRenderPos, renderPos + stepBytes);
  }
}

}  // namespace qpz
