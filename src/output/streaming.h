// The output streaming: the fill of a voice, the streaming pass of every
// worker pass (DPlayUpdate) and the loop stream that plays the mix ring.
#pragma once
#include <cstdint>

namespace qpz {

// Writes up to `bytes` at the voice's write position: source data, then
// silence once the source has ended.
void FillVoice(int32_t bytes, int32_t slot);
// DPlayUpdate: one output streaming pass.
int32_t DPlayUpdatePass();
// Tops up one file voice as the streaming pass does (the file player's start
// of a file shorter than its first fill).
void StreamFileVoice(int32_t slot);
// Starts a loop stream over a ring (the arrangement: MixRing on voice 1).
void StartLoopStream(const int16_t* ring, int32_t ringBytes, int32_t writeLimit, int32_t continuous,
                     int32_t slot);

// The arrangement's voice as the mix step drives it: the write limit up to
// which the mix ring is final (the loop stream writes no further), the play
// position last measured (by DGetZeitImpl), and the mark of a started output.
void SetArrangementWriteLimit(int32_t limit);
int32_t ArrangementPosition();
void MarkOutputStarted();
// A mix export renders the drums from its start: the drum voice's write
// count, at which the drum machine renders, goes back to 0.
void RestartDrumVoiceCount();

// Figures of the streaming passes since start-up (for soak runs).
struct OutputPassStats {
  int64_t passes = 0;
  uint32_t longestGapMs = 0;  // longest time between two passes
};
OutputPassStats GetOutputPassStats();
void ResetOutputPassStats();

}  // namespace qpz
