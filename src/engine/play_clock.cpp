// The play clock reported to the host, and the measurement of the distance
// between the output and the recording position while a take is armed.
#include "engine/engine_state.h"
#include "engine/mix_export.h"
#include "engine/shared.h"
#include "engine/transport.h"
#include "engine/transport_hooks.h"
#include "output/player_hooks.h"
#include "output/voices.h"

namespace qpz {

TransportHooks& TransportHooksTable() {
  static TransportHooks hooks;
  return hooks;
}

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
    const int32_t o = DGetZeitImpl(slot) / 2;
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
  return DGetZeitImpl(slot) / 882 * 5;
}

}  // namespace qpz
