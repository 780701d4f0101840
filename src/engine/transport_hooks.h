// The points where later subsystems plug into the transport: the effect
// renderer's end of an output capture (run by the transport reset) and the
// recording (started right after pre-roll; its position for the recording
// offset of the play clock). A subsystem that is not there leaves its hooks
// null and the transport skips it. The armed recording request itself is the
// output streaming's hook (output/player_hooks.h).
#pragma once
#include <cstdint>

namespace qpz {

struct TransportHooks {
  void (*finishCapture)() = nullptr;         // FinishCapture
  void (*startRecording)() = nullptr;        // ARecInit, then ARecStart
  int32_t (*recordingPosition)() = nullptr;  // bytes recorded; 0 without an open input
  int32_t (*duplexLevel)() = nullptr;        // DuplexLevel
};

// The one table of the process (a function-local static: one object for
// every file that includes this header).
inline TransportHooks& TransportHooksTable() {
  static TransportHooks hooks;
  return hooks;
}

}  // namespace qpz
