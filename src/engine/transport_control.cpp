// The command mailbox and its bounded waits, the transport reset and start,
// and the play end.
#include "engine/engine_state.h"
#include "engine/mix_export.h"
#include "engine/locks.h"
#include "engine/shared.h"
#include "engine/stream_reader.h"
#include "engine/transport.h"
#include "engine/transport_hooks.h"
#include "output/voices.h"
#include "platform/system.h"

namespace qpz {
namespace {

constexpr int32_t kMailboxStop = 1;
constexpr int32_t kMailboxStart = 2;

// Rounds of 10 ms while the command is still in the mailbox.
void WaitForWorker(int32_t rounds) {
  WorkerGroup& w = gEngine.worker;
  w.WorkerWake.Notify();
  // Ends early once the mailbox is 0. Running out of rounds is not reported, and the command then
  // stays posted.
  for (int32_t i = 0; i < rounds && LoadShared(gEngine.transport.CommandMailbox) > 0; ++i) w.MailboxDone.WaitFor(10);
}

}  // namespace

// The play end is stored before the mailbox, so a worker that sees the command also finds its end.
// 61 rounds bound the wait to about 610 ms.
int32_t AStartImpl(int32_t playEnd) {
  StoreShared(gEngine.params.ParamTable[52], 0);
  StoreShared(gEngine.transport.PendingPlayEnd, playEnd);
  StoreShared(gEngine.transport.CommandMailbox, kMailboxStart);
  WaitForWorker(61);
  return Status();
}

// Returns 1 even when the 21 rounds, about 210 ms, pass without the worker taking the command.
int32_t AStopImpl() {
  StoreShared(gEngine.params.ParamTable[52], 0);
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
  StoreShared(e.params.ParamTable[59], 1);
  StoreShared(e.params.ParamTable[57], 0);
  StoreShared(e.params.ParamTable[50], 0);
  // From here a new StreamStep pass only idles; one already reading is waited for through the
  // reader lock below.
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
  // Zeroed again after ClearAhead, so the reset ends with 0 whatever that call leaves here.
  tr.ClearedTo = 0;
  StoreShared(tr.DrumRenderPos, 0);
  ReleaseVoice(1);
  // Must follow the loop above, because it forgets the file handles that EndTrackRequest still
  // needs for closing.
  TrackReset();
}

void TransportStart(int32_t playEnd) {
  if (!EngineReady()) return;
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  // Only a start from rest clears the tracks. With PlayEnd 0 and playEnd 500000 the old requests
  // end; a further start at 600000 just moves the end and leaves running tracks alone.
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
    // A dropped request also returns 1, so one unopenable file does not keep the other due tracks
    // from starting.
    while (RequestStart() == 1) {
    }
  }
  // Set last: StreamStep reads nothing before this, so the due requests are already started when
  // its passes begin.
  StoreShared(tr.Running, 1);
}

}  // namespace qpz
