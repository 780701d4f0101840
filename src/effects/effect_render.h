// The effect command interface's offline jobs: the pitch matrix rendered
// into the player's prepared-sample file, and the end of an output capture.
#pragma once
#include <cstdint>

namespace qpz {

// One render over a mapped source and destination: the steps of the matrix
// from ParamTable, reading only src[0 .. srcLen - 1] and writing only
// dst[0 .. dstLen - 1].
struct MatrixJob {
  const int16_t* src;
  int64_t srcLen;  // samples
  int16_t* dst;
  int64_t dstLen;  // samples
  int32_t start;
  int32_t steps;
  int32_t stepFrames;
};
void RenderMatrixSteps(const MatrixJob& job);

// The matrix's bar count, ParamTable[164], limited to 1 .. 4.
int32_t MatrixBars();

// Renders the sample of the "o" family file, resampled to each step's note
// of the step matrix (ParamTable 100 ..), into RecordNameB (the player's view
// while it is loaded). start <= 0 renders every step; k > 0 only the note
// that begins at step k - 1. Nothing for a bar count of 0 or less. Returns 1.
int32_t RenderMatrix(int32_t start);

// Ends the capture of voice CaptureSlot: a mono capture is cut to whole half
// bars and given its final header. Returns 1.
int32_t FinishCapture();

}  // namespace qpz
