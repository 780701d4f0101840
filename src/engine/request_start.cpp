// The request start: picks the next due play request, opens its sample (or
// takes the host's file region, or reuses a small file still in the data
// area), does the first read and skips the request's offset.
#include <climits>

#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/mix_kernels.h"
#include "engine/play_queue.h"
#include "engine/stream_reader.h"
#include "platform/files.h"
#include "platform/guarded_copy.h"

namespace qpz {
namespace {

// The host's kind value, read so that an unreadable address gives "not a
// named file" instead of a fault.
int16_t ReadKind(const int16_t* ref) {
  if (ref == nullptr) return 0;
  int16_t value = 0;
  if (plat::GuardedCopy(&value, ref, sizeof value) != sizeof value) return 0;
  return value;
}

// The position a track is due at: the next request's Start for an idle
// track, the mixed position for a streaming track about to run dry.
int32_t DuePosition(TrackSlot& t) { return t.State < 0 ? t.MixPos : NextRequest(t).Start; }

int32_t ChooseCandidate() {
  EngineState& e = gEngine;
  int32_t chosen = -1;
  int32_t chosenDue = INT32_MAX;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    if (t.State < 0) {
      if (Unread(t) > 16) continue;
    } else if (t.State > 0) {
      continue;
    } else {
      while (!QueueEmpty(t) && IsLate(NextRequest(t).Start)) {
        CountOverload();
        AdvanceQueue(t);
      }
      if (QueueEmpty(t)) continue;
    }
    const int32_t due = DuePosition(t);
    if (chosen < 0 || due < chosenDue) {
      chosen = i;
      chosenDue = due;
    }
  }
  return chosen;
}

// Reuse of a small file that is still whole in the data area. Returns false
// when the cached copy is unusable (the request then stays queued).
bool ReuseCachedFile(TrackSlot& t) {
  const uint8_t* data = gEngine.buffers.TrackRings + t.DataStart;
  if (data[0] == 't' && data[1] == 'Q') {
    if (!ApplyCompressedHeader(t, data)) {
      t.CachedId = 0;
      return false;
    }
  } else if (data[0] == 'R' && data[1] == 'I') {
    t.FirstPending = 0;
    t.ReadPos = t.DataStart + t.HeaderLen;
  } else {
    t.CachedId = 0;
    return false;
  }
  t.FileRead = t.FileSize;
  t.FileHandle = 0;
  t.OwnsHandle = 0;
  t.Filled = t.FileSize;
  t.State = kTrackAllRead;
  AdvanceQueue(t);
  return true;
}

// One silent mixing call of the offset skipping.
void MixSkipChunk(TrackSlot& t) {
  const int32_t guard = t.State < 0 ? 12 : 0;
  if (Unread(t) <= guard) return;
  t.ChunkLen = t.Skip - t.MixPos;
  t.SourceEnd = t.DataStart + t.Filled - guard;
  PrepareMixTarget(t);
  MixTrackSilent(t);
  t.MixPos += t.Produced;
}

// Decodes a compressed sample silently from its start up to the request's
// offset, leaving the read position, accumulator and dictionaries there.
void SkipOffset(TrackSlot& t) {
  LockScope mix(kMixLock);
  const int32_t mixPos = t.MixPos;
  t.MixPos = 0;
  // Each round decodes source bytes or reads more of the file (a short read
  // ends the file); a round that can do neither ends the loop.
  for (;;) {
    const int32_t mixedFrom = t.MixPos;
    const int32_t readFrom = t.ReadPos;
    MixSkipChunk(t);
    ReadStep(kReadSkipping);
    const bool more = t.State >= 1 ? Unread(t) > 0 : t.State != 0;
    if (!more || t.MixPos >= t.Skip) break;
    // A file read whole whose rest cannot be decoded (a code cut off by its
    // end) moves no further.
    if (t.State >= 1 && t.MixPos == mixedFrom && t.ReadPos == readFrom) break;
  }
  t.MixPos = mixPos;
  t.Skip = 0;
}

}  // namespace

int32_t RequestStart() {
  EngineState& e = gEngine;
  const int32_t index = ChooseCandidate();
  if (index < 0) return 0;
  TrackSlot& t = e.tracks.Tracks[index];
  if (t.State != kTrackIdle) return 0;
  const PlayEvent& s = NextRequest(t);
  t.FileRead = 0;
  t.Filled = 0;
  t.ReadPos = t.DataStart;
  t.MixPos = s.Start;
  t.EndPos = s.End;
  t.Skip = s.Offset;
  t.EventVolume = s.Volume;
  if (s.SampleId != 0 && s.SampleId == t.CachedId) {
    if (!ReuseCachedFile(t)) return 1;
  } else {
    const int16_t id = s.SampleId;
    if (ReadKind(s.KindRef) == kKindNamedFile) {
      const plat::FileHandle h = plat::FileOpen(s.FileName, plat::kAccessRead, plat::kShareRead,
                                                plat::Creation::kOpenExisting);
      if (!plat::IsFile(h)) {
        t.FileHandle = 0;
        t.OwnsHandle = 0;
        t.Skip = 0;
        AdvanceQueue(t);
        t.CachedId = 0;
        return 1;
      }
      t.FileHandle = h;
      t.OwnsHandle = 1;
      t.FilePos = 0;
      const int64_t size = plat::FileSize(h);
      t.FileSize = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    } else {
      t.FileHandle = s.FileHandle;
      t.OwnsHandle = 0;
      t.FilePos = s.FileOffset;
      t.FileSize = s.RegionSize < 0 ? 0 : s.RegionSize;
    }
    t.State = kTrackStarted;
    t.CachedId = t.FileSize < e.sizes.SmallFileLimit ? id : 0;
    {
      LockScope reader(kReaderLock);
      ReadStep(kReadFirst);
    }
    AdvanceQueue(t);
  }
  if (t.Skip > 0) SkipOffset(t);
  return 1;
}

}  // namespace qpz
