// The engine's calls into the output streaming, which builds on the engine:
// the worker's streaming pass, the arrangement voice the transport and the
// mix step drive, and the play clock. The output layer's table reaches the
// engine through AInit (EngineParts); before the first AInit there is no
// output, and the calls do nothing.
#pragma once
#include <atomic>
#include <cstdint>

namespace qpz {

struct OutputLink {
  int32_t (*streamingPass)();                // DPlayUpdate
  int32_t (*voicePosition)(int32_t slot);    // DGetZeit
  void (*releaseArrangement)();              // the arrangement voice released
  bool (*deviceAbsent)();                    // no output device
  void (*setArrangementWriteLimit)(int32_t limit);
  int32_t (*measuredArrangementPosition)();  // the arrangement voice measured, then its position
  void (*markOutputStarted)();
  void (*startArrangementStream)(const int16_t* ring, int32_t ringBytes, int32_t writeLimit);
};

// The one slot of the process; AInit stores the table, host threads and the
// worker read it.
inline std::atomic<const OutputLink*>& OutputLinkSlot() {
  static std::atomic<const OutputLink*> link{nullptr};
  return link;
}
inline const OutputLink* Link() { return OutputLinkSlot().load(std::memory_order_acquire); }

inline int32_t LinkStreamingPass() { return Link() != nullptr ? Link()->streamingPass() : 0; }
inline int32_t LinkVoicePosition(int32_t slot) { return Link() != nullptr ? Link()->voicePosition(slot) : 0; }
inline void LinkReleaseArrangement() {
  if (Link() != nullptr) Link()->releaseArrangement();
}
inline bool LinkDeviceAbsent() { return Link() == nullptr || Link()->deviceAbsent(); }
inline void LinkSetArrangementWriteLimit(int32_t limit) {
  if (Link() != nullptr) Link()->setArrangementWriteLimit(limit);
}
inline int32_t LinkMeasuredArrangementPosition() {
  return Link() != nullptr ? Link()->measuredArrangementPosition() : 0;
}
inline void LinkMarkOutputStarted() {
  if (Link() != nullptr) Link()->markOutputStarted();
}
inline void LinkStartArrangementStream(const int16_t* ring, int32_t ringBytes, int32_t writeLimit) {
  if (Link() != nullptr) Link()->startArrangementStream(ring, ringBytes, writeLimit);
}

}  // namespace qpz
