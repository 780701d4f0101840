// Keeping a zeroed region in front of the mixing, and the write limit up to
// which the arrangement output may play.
#include <climits>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/play_queue.h"
#include "engine/shared.h"
#include "engine/transport.h"
#include "output/voices.h"

namespace qpz {

// Returns the lowest position, in stream bytes, at which a busy track mixes or a queued request
// starts. With neither, the result is kNoEnd, which leaves a caller's minimum unaffected.
int32_t LowestTrackPosition(bool centreOnly) {
  EngineState& e = gEngine;
  int32_t lowest = kNoEnd;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    if (centreOnly && LoadShared(t.Pan) != 0) continue;
    if (TrackBusy(t) && t.MixPos < lowest) lowest = t.MixPos;
    if (!QueueEmpty(t) && NextRequest(t).Start < lowest) lowest = NextRequest(t).Start;
  }
  return lowest;
}

void ClearAhead() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  const EngineSizes& s = e.sizes;
  int64_t target = tr.Prerolled > 0 ? static_cast<int64_t>(LoadShared(tr.PlayPos)) + s.ReadAhead : s.MixRingBytes - 2;
  // The zeroed region may lead MonoDoneTo by ClearAheadMax at most, whatever the play position
  // asks for.
  if (target - s.ClearAheadMax > tr.MonoDoneTo) target = static_cast<int64_t>(tr.MonoDoneTo) + s.ClearAheadMax;
  // Less than 8192 new bytes is left for a later call, and the limit of 250000 below bounds the
  // work of one call once prerolled.
  if (target - 8192 < tr.ClearedTo) return;
  if (tr.Prerolled > 0 && target - tr.ClearedTo > 250000) target = static_cast<int64_t>(tr.ClearedTo) + 250000;
  // The span is never longer than the ring, so it wraps at most once.
  uint8_t* ring = reinterpret_cast<uint8_t*>(e.buffers.MixRing);
  int64_t span = target - tr.ClearedTo;
  if (span > s.MixRingBytes) span = s.MixRingBytes;
  // ClearedTo is a running stream position, not a ring offset. At 900000 in a ring of 907200, a
  // span of 20000 clears 7200 bytes at the end, then 12800 from the start.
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

// The minimum of all four, since the slowest stage decides how far the output is complete.
int32_t LowestMixedPosition() {
  const Transport& tr = gEngine.transport;
  int32_t lowest = LowestTrackPosition(false);
  if (tr.ClearedTo < lowest) lowest = tr.ClearedTo;
  const int32_t playEnd = LoadShared(tr.PlayEnd);
  if (playEnd < lowest) lowest = playEnd;
  if (tr.MonoDoneTo < lowest) lowest = tr.MonoDoneTo;
  return lowest;
}

void PublishWriteLimit() {
  EngineState& e = gEngine;
  if (OutputDeviceAbsent() || e.CaptureMode == 1 || e.transport.Prerolled != 1) return;
  e.sound.Voices[1].writeLimit = LowestMixedPosition();
}

}  // namespace qpz
