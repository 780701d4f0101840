// The transport: the command mailbox of AStart and AStop with its bounded
// waits, the transport reset and start run by the worker, the play end, the
// track reset, and the play clock reported to the host with the measurement
// of the distance between the output and the recording position while a
// take is armed.
#include "engine/transport.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/lookup_tables.h"
#include "engine/mix_export.h"
#include "engine/mix_step.h"
#include "engine/output_link.h"
#include "engine/read_ahead.h"
#include "engine/shared.h"
#include "engine/stream_reader.h"
#include "engine/transport_hooks.h"
#include "output/player_hooks.h"
#include "platform/system.h"

namespace qpz {
namespace {

constexpr int32_t kMailboxStop = 1;
constexpr int32_t kMailboxStart = 2;

// Rounds of 10 ms while the command is still in the mailbox.
void WaitForWorker(int32_t rounds) {
  WorkerGroup& w = gEngine.worker;
  w.WorkerWake.Notify();
  for (int32_t i = 0; i < rounds && LoadShared(gEngine.transport.CommandMailbox) > 0; ++i) w.MailboxDone.WaitFor(10);
}

}  // namespace

int32_t AStartImpl(int32_t playEnd) {
  StoreShared(gEngine.params.ParamTable[kParamStartMark], 0);
  StoreShared(gEngine.transport.PendingPlayEnd, playEnd);
  StoreShared(gEngine.transport.CommandMailbox, kMailboxStart);
  WaitForWorker(61);
  return Status();
}

int32_t AStopImpl() {
  StoreShared(gEngine.params.ParamTable[kParamStartMark], 0);
  StoreShared(gEngine.transport.CommandMailbox, kMailboxStop);
  WaitForWorker(21);
  return 1;
}

int32_t SetPlayEnd(int32_t playEnd) {
  StoreShared(gEngine.transport.PlayEnd, playEnd);
  return 1;
}

void TransportReset() {
  if (!EngineReady()) return;
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  const TransportHooks& hooks = TransportHooksTable();
  if (hooks.finishCapture != nullptr) hooks.finishCapture();
  StoreShared(e.params.ParamTable[kParamResetDone], 1);
  StoreShared(e.params.ParamTable[kParamResetMark], 0);
  StoreShared(e.params.ParamTable[kParamMixStep], 0);
  StoreShared(tr.Running, 0);
  tr.Prerolled = 0;
  StoreShared(tr.PlayEnd, 0);
  StoreShared(tr.MixedTo, 0);
  tr.ClearedTo = 0;
  tr.MonoDoneTo = 0;
  StoreShared(tr.PlayMs, 0);
  StoreShared(tr.PlayPos, 0);
  tr.ResampleFraction = 0;
  {
    LockScope reader(kReaderLock);
    for (int i = 0; i < e.sizes.TrackCount; ++i) {
      TrackSlot& t = e.tracks.Tracks[i];
      EndTrackRequest(t);
      t.OwnsHandle = 0;
      StoreShared(t.QueueHead, 0);
      StoreShared(t.QueueTail, 0);
    }
  }
  {
    LockScope mix(kMixLock);
    ClearAhead();
  }
  tr.ClearedTo = 0;
  StoreShared(tr.DrumRenderPos, 0);
  LinkReleaseArrangement();
  TrackReset();
}

void TransportStart(int32_t playEnd) {
  if (!EngineReady()) return;
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  if (LoadShared(tr.PlayEnd) < 1 && playEnd > 0) {
    StoreShared(tr.OverloadCount, 0);
    ClearStatusBits(kStatusStreamOverload);
    tr.MonoDoneTo = 0;
    tr.ClearedTo = 0;
    LockScope reader(kReaderLock);
    for (int i = 0; i < e.sizes.TrackCount; ++i) EndTrackRequest(e.tracks.Tracks[i]);
  }
  StoreShared(tr.PlayEnd, ExportPlayEnd(playEnd));
  {
    LockScope reader(kReaderLock);
    while (RequestStart() == 1) {
    }
  }
  StoreShared(tr.Running, 1);
}

// ---- The track reset
namespace {

// Entry 0 of a dictionary: five steps of DecodeSteps[128] (zero) and the
// end marker.
void PresetDictionary(uint8_t* dict) {
  if (dict == nullptr) return;
  auto* words = reinterpret_cast<int16_t*>(dict);
  const int16_t zero = gEngine.buffers.DecodeSteps != nullptr ? gEngine.buffers.DecodeSteps[128] : 0;
  for (int i = 0; i < 5; ++i) words[i] = zero;
  words[5] = static_cast<int16_t>(0xFFFF);
}

}  // namespace

void TrackReset() {
  EngineState& e = gEngine;
  const int32_t ringBytes = e.sizes.TrackRingBytes;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    t.ChunkLen = 0;
    t.SourceEnd = 0;
    t.Filled = 0;
    ForgetReadAhead(i);
    t.FileHandle = 0;
    t.OwnsHandle = 0;
    t.FilePos = 0;
    StoreShared(t.TrackVolume, 65536);
    t.State = kTrackIdle;
    StoreShared(t.QueueHead, 0);
    StoreShared(t.QueueTail, 0);
    t.CachedId = 0;
    t.DataStart = i * ringBytes + kEventAreaBytes;
    t.DataEnd = (i + 1) * ringBytes - 32;
    t.FileRead = 0;
    t.ReadPos = t.DataStart;
    t.MixPos = 0;
    t.EndPos = kNoEnd;
    t.Skip = 0;
  }
  if (e.buffers.DecodeSteps != nullptr) FillDecodeSteps(e.buffers.DecodeSteps);
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    t.DictRight = e.buffers.TrackDicts[i][0];
    t.DictLeft = e.buffers.TrackDicts[i][1];
    PresetDictionary(t.DictRight);
    PresetDictionary(t.DictLeft);
    t.Events = e.tracks.EventRings[i];
    for (PlayEvent& ev : e.tracks.EventRings[i]) {
      ev.SampleId = 0;
      ev.RegionSize = 0;
      ev.FileOffset = 0;
      ev.FileHandle = 0;
      ev.FileHandle2 = 0;
      ev.Volume = 0;
      ev.KindRef = nullptr;
      ev.FileName[0] = '\0';
      ev.Reserved2 = 0;
    }
  }
  for (uint8_t* dict : e.buffers.PrepDicts) PresetDictionary(dict);
}

// ---- The play clock

namespace {

int32_t RecordingPosition() {
  const TransportHooks& h = TransportHooksTable();
  return h.recordingPosition != nullptr ? h.recordingPosition() : 0;
}

}  // namespace

int32_t PlayClockMs(int32_t slot) {
  EngineState& e = gEngine;
  // During a mix export the clock is the export's progress.
  if (e.CaptureMode == 1) return ExportClockMs();
  const OutputHooks& out = Hooks();
  const TransportHooks& h = TransportHooksTable();
  const int32_t request = out.recordRequest != nullptr ? out.recordRequest() : 0;
  const int32_t recordingActive = LoadShared(e.sound.RecordingActive);
  const int32_t duplex = h.duplexLevel != nullptr ? h.duplexLevel() : 0;
  if (request > 0 && recordingActive == 0 && duplex > 0) {
    // Both positions in mono bytes (441 bytes are 5 ms).
    Transport& tr = e.transport;
    const int32_t r = RecordingPosition();
    const int32_t o = LinkVoicePosition(slot) / 2;
    if (r > 0 && o > 0 && tr.PreviousRecordPos > 0 && tr.PreviousOutputPos > 0) {
      // The first valid distance only primes the measurement; the offset
      // comes from the second.
      if (tr.LatestDistance != 0 && tr.RecordOffset == 0) tr.RecordOffset = o - r;
      tr.LatestDistance = o - r;
    }
    tr.PreviousRecordPos = r;
    tr.PreviousOutputPos = o;
    return o / 441 * 5;
  }
  if (recordingActive == 1) {
    // Recording with the output closed: the take is the clock.
    return static_cast<int32_t>(static_cast<uint32_t>(RecordingPosition()) / 441u * 5u);
  }
  // The output position in stream bytes; 882 bytes are 5 ms.
  return LinkVoicePosition(slot) / 882 * 5;
}

}  // namespace qpz
