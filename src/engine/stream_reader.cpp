// The track streaming reader. The read step ends finished or late requests,
// picks the track that needs data most and refills its data area; on a
// request's first read it sniffs the header (WAV or the compressed sample
// format) and seeks to the offset. The request start picks the next due play
// request, opens its sample (or takes the host's file region, or reuses a
// small file still in the data area), does the first read and skips the
// request's offset. The stream step of every worker pass runs both, reading
// more while the mixing lags behind the play position.
#include "engine/stream_reader.h"

#include <climits>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/mix_kernels.h"
#include "engine/mix_step.h"
#include "engine/play_queue.h"
#include "engine/read_ahead.h"
#include "engine/shared.h"
#include "formats/byte_fields.h"
#include "formats/header_rules.h"
#include "platform/files.h"
#include "platform/guarded_copy.h"
#include "platform/system.h"

namespace qpz {

// ---- The read step
namespace {

constexpr int32_t kLateMargin = 125000;
constexpr int32_t kSniffBytes = 176;  // every header field the sniffing looks at
bool gIdleSleeps = true;

int32_t DataArea(const TrackSlot& t) { return t.DataEnd - t.DataStart; }

int32_t TrackIndex(const TrackSlot& t) { return static_cast<int32_t>(&t - gEngine.tracks.Tracks); }

// Closes the track's own file, once no helper reads it ahead.
void CloseOwnFile(TrackSlot& t) {
  if (t.FileHandle != 0 && t.OwnsHandle == 1) {
    ForgetReadAhead(TrackIndex(t));
    plat::FileClose(t.FileHandle);
  }
  t.FileHandle = 0;
}

// Reads n bytes into the data area at `at`; returns the count obtained. The
// track's own file is read at its position (ahead of time when it can be),
// a host's file region at its offset.
int32_t ReadFile(TrackSlot& t, int32_t at, int32_t n, int64_t hostOffset) {
  if (n <= 0) return 0;
  uint8_t* dst = gEngine.buffers.TrackRings + at;
  int32_t got;
  if (t.OwnsHandle == 1) {
    got = ReadAheadFileRead(TrackIndex(t), t.FileHandle, dst, n, t.FileSize - t.FileRead);
  } else {
    got = plat::IsFile(t.FileHandle) ? plat::FileReadAt(t.FileHandle, hostOffset, dst, n) : -1;
  }
  return got < 0 ? 0 : got > n ? n : got;
}

// Returns the track to read for, or -1; `fresh` tells a just-started request.
int32_t ChooseTrack(bool& fresh) {
  EngineState& e = gEngine;
  int32_t chosen = -1;
  fresh = false;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    if (t.MixPos >= t.EndPos && t.Skip == 0) {
      EndTrackRequest(t);
      continue;
    }
    if (t.State > 0 && Unread(t) <= 0) {
      EndTrackRequest(t);
      continue;
    }
    if (t.State >= 0) continue;
    if (IsLate(t.MixPos) && t.Skip == 0) {
      CountOverload();
      EndTrackRequest(t);
      continue;
    }
    if (Unread(t) > 16) continue;
    if (t.State < kTrackStreaming) {
      t.State = kTrackStreaming;
      fresh = true;
      return i;
    }
    if (chosen < 0 || t.MixPos < e.tracks.Tracks[chosen].MixPos) chosen = i;
  }
  return chosen;
}

// An unusable request: the track goes idle.
void DropRequest(TrackSlot& t) {
  t.FileSize = 0;
  t.CachedId = 0;
  EndTrackRequest(t);
  t.Skip = 0;
  t.Format = 0;
}

// Header sniffing of a first read. `head` holds the first bytes of the file,
// zero-padded beyond what was read, so that a short file never shows stale
// bytes of the data area. Returns the stream bytes per source byte of a WAV
// sample (0 for the compressed format), or -1 when the file is unusable.
int32_t SniffHeader(TrackSlot& t, const uint8_t* head, int32_t& got) {
  if (got > 0 && head[0] == 't' && head[1] == 'Q') return ApplyCompressedHeader(t, head) ? 0 : -1;
  if (got <= 0 || head[0] != 'R' || head[1] != 'I') return -1;
  t.Format = 0;
  const WavExtent w = FindWavExtent(head, t.FileSize);
  t.FileSize = static_cast<int32_t>(w.end);
  const int32_t headerLen = w.dataOffset;
  if (got > t.FileSize) {
    t.FileRead = t.FileSize;
    got = t.FileSize;
  }
  const int32_t rate = LoadLe16(head + 24);
  int32_t factor = 1;
  if (rate == 11025) {
    factor = 4;
    t.Format = kFormat11k;
  } else if (rate == 22050) {
    factor = 2;
    t.Format = kFormat22k;
  } else {
    t.Format = kFormat44k;
  }
  if (LoadLe16(head + 22) == 2) t.Format |= kFormatStereo;
  else factor *= 2;
  if (LoadLe16(head + 34) == 8) {
    t.Format |= kFormat8Bit;
    factor *= 2;
  }
  t.ReadPos = t.DataStart + headerLen;
  t.HeaderLen = static_cast<int16_t>(headerLen);
  t.Accumulator = 0;
  t.FirstPending = 0;
  return factor;
}

}  // namespace

bool ApplyCompressedHeader(TrackSlot& t, const uint8_t* head) {
  const int8_t textLen = static_cast<int8_t>(head[4]);
  if (textLen < 0) return false;  // no valid file has a text this long
  t.Format = kFormatCompressed;
  t.Accumulator = static_cast<int16_t>(2 * static_cast<int16_t>(LoadLe16(head + 10 + textLen)));
  t.FirstPending = 1;
  t.ReadPos = t.DataStart + 12 + textLen;
  return true;
}

void SetIdleSleeps(bool on) { gIdleSleeps = on; }
void IdleSleep(int32_t ms) {
  // A posted command ends the sleep early; the pass then takes it. One posted
  // before the sleep began (its wake-up already spent on the worker's own
  // wait) is not slept over at all.
  if (!gIdleSleeps || LoadShared(gEngine.transport.CommandMailbox) != 0 || LoadShared(gEngine.worker.StopFlag) != 0) {
    return;
  }
  gEngine.worker.WorkerWake.WaitFor(ms);
}

bool IsLate(int32_t position) {
  const Transport& tr = gEngine.transport;
  return tr.Prerolled > 0 && gEngine.CaptureMode == 0 &&
         static_cast<int64_t>(position) < static_cast<int64_t>(LoadShared(tr.PlayPos)) + kLateMargin;
}

void CountOverload() {
  const int32_t count = gEngine.transport.OverloadCount.fetch_add(1) + 1;
  if (count > 12) SetStatusBits(kStatusStreamOverload);
}

void EndTrackRequest(TrackSlot& t) {
  t.State = kTrackIdle;
  CloseOwnFile(t);
  t.Filled = 0;
}

void ReadStep(int32_t mode) {
  EngineState& e = gEngine;
  bool fresh = false;
  const int32_t index = ChooseTrack(fresh);
  if (index < 0) {
    if (mode != kReadSkipping && e.CaptureMode != 1) IdleSleep(8);
    return;
  }
  TrackSlot& t = e.tracks.Tracks[index];
  uint8_t* rings = e.buffers.TrackRings;
  // Compact: the unread bytes move to the front of the data area.
  const int32_t unread = Unread(t);
  if (unread >= 0 && t.ReadPos > t.DataStart) {
    const int32_t move = (unread + 1) & ~1;
    std::memmove(rings + t.DataStart, rings + t.ReadPos, static_cast<size_t>(move > DataArea(t) ? DataArea(t) : move));
    t.Filled = unread;
    t.ReadPos = t.DataStart;
  }
  int32_t n = DataArea(t) - t.Filled;
  if (static_cast<int64_t>(t.FileRead) + n > t.FileSize) n = t.FileSize - t.FileRead;
  const int32_t start0 = t.OwnsHandle == 1 ? 0 : t.FilePos;
  int32_t got = ReadFile(t, t.DataStart + t.Filled, n, t.FilePos);
  if (t.OwnsHandle != 1) t.FilePos += got;
  t.FileRead += got;
  // A short read ends the file where the data ended, so that no stale bytes
  // of the data area are ever mixed.
  bool shortRead = got < n;
  if (mode == kReadFirst && fresh) {
    uint8_t head[kSniffBytes] = {};
    std::memcpy(head, rings + t.DataStart, static_cast<size_t>(got < kSniffBytes ? (got > 0 ? got : 0) : kSniffBytes));
    const int32_t factor = SniffHeader(t, head, got);
    if (factor < 0) {
      DropRequest(t);
      return;
    }
    if (t.Skip > 0 && t.Format > kFormatCompressed) {
      // A WAV sample skips its offset by seeking, at 16 source bytes.
      const int32_t headerLen = t.HeaderLen;
      const int32_t k = (t.Skip / factor) & ~15;
      const int64_t from = static_cast<int64_t>(start0) + headerLen + k;
      int32_t want = got;
      const int64_t left = static_cast<int64_t>(t.FileSize) - headerLen - k;
      if (want > left) want = left < 0 ? 0 : static_cast<int32_t>(left);
      if (t.OwnsHandle == 1) {
        ForgetReadAhead(TrackIndex(t));
        plat::FileSeek(t.FileHandle, from, plat::SeekFrom::kBegin);
      }
      got = ReadFile(t, t.DataStart, want, from);
      shortRead = got < want;
      t.ReadPos = t.DataStart;
      t.FileRead = headerLen + k + got;
      if (t.OwnsHandle != 1) t.FilePos = static_cast<int32_t>(from + got);
      t.Skip = 0;
      // The data area no longer holds the file from its start.
      t.CachedId = 0;
    }
  }
  if (shortRead && t.FileRead < t.FileSize) t.FileSize = t.FileRead;
  t.Filled += got;
  if (t.FileRead >= t.FileSize) {
    CloseOwnFile(t);
    t.State = kTrackAllRead;
  }
}

// ---- The request start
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
      t.FileSize = size < 0 ? 0 : SaturateToInt32(size);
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

// ---- The stream step
int32_t StreamStep() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  if (!EngineReady()) {
    IdleSleep(40);
    return Status();
  }
  if (LoadShared(tr.Running) == 0) {
    IdleSleep(6);
    return Status();
  }
  {
    LockScope reader(kReaderLock);
    if (RequestStart() == 0) ReadStep(kReadOrdinary);
  }
  if (e.CaptureMode == 1 && tr.Prerolled != 0) {
    LockScope mix(kMixLock);
    DrumBusStep();
    return Status();
  }
  if (tr.Prerolled != 0) {
    static constexpr int32_t kThresholds[] = {150000, 350000, 550000, 800000};
    for (int32_t threshold : kThresholds) {
      if (static_cast<int64_t>(LoadShared(tr.PlayPos)) + threshold > tr.MonoDoneTo) {
        LockScope reader(kReaderLock);
        ReadStep(kReadOrdinary);
      }
    }
  }
  return Status();
}

}  // namespace qpz
