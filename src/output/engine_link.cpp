// The output streaming's table for the engine: the worker's pass, the play
// clock and the arrangement voice (see engine/output_link.h).
#include "output/engine_link.h"

#include "output/streaming.h"
#include "output/voice_controls.h"
#include "output/voices.h"

namespace qpz {
namespace {

// The transport's reset: the arrangement starts again from stream position
// 0, so its clock does too. The output start releases the voice as well but
// keeps the clock, so that a "SetPlayTime" given during the pre-roll holds.
void ReleaseArrangement() {
  ReleaseVoice(kArrangementVoice);
  ResetPlayClock();
}

int32_t MeasuredArrangementPosition() {
  DGetZeitImpl(kArrangementVoice);
  return ArrangementPosition();
}

void StartArrangementStream(const int16_t* ring, int32_t ringBytes, int32_t writeLimit) {
  StartLoopStream(ring, ringBytes, writeLimit, 1, kArrangementVoice);
}

const OutputLink kLink = {DPlayUpdatePass,    DGetZeitImpl,      ReleaseArrangement,
                          OutputDeviceAbsent, SetArrangementWriteLimit, MeasuredArrangementPosition,
                          MarkOutputStarted,  StartArrangementStream};

}  // namespace

const OutputLink* EngineOutputLink() { return &kLink; }

}  // namespace qpz
