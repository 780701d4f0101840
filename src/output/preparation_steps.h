// The pure steps of sample preparation: recognising the source's header,
// resampling a decoded bar by a drum's pitch, and the end fade with its
// rounding to whole steps. No engine state and no files.
#pragma once
#include <cstdint>

namespace qpz {

// Bytes of the source's start the header recognition looks at.
constexpr int32_t kPreparationHeadBytes = 220;

// What the mixing entry needs to read the source.
struct PreparationSource {
  bool refused = false;   // a compressed header whose text length is negative
  int32_t Format = 0;     // the track format bits (0x01 compressed, 0x02 raw or 44.1 kHz WAV, ...)
  int32_t ReadPos = 0;    // first sample or code byte
  int32_t HeaderLen = 0;
  int32_t SourceEnd = 0;  // no sample or code starts at or after it; never past the file
  int32_t FileRead = 0;   // the source's end when it lies before the file's end, else 0
};

// head holds the first 220 bytes of a file of fileBytes bytes (bytes the file
// does not have are 0). A WAV's stated sizes are believed only when
// plausible, and never beyond the file; a compressed file starts at its code
// stream (its stored first value is not used); anything else is raw 16-bit
// mono from byte 0.
PreparationSource RecognisePreparationSource(const uint8_t* head, int32_t fileBytes);

// Resamples the left channel of `frames` stereo frames into n mono samples
// with a 14-bit phase that advances by `factor` (16 384 = unity) per output
// sample, interpolating linearly with weights 16 383 - frac and frac;
// backwards from the last frame when `reverse`. Frames outside the bar read
// as 0.
void ResampleLeft(const int16_t* stereo, int32_t frames, int32_t factor, bool reverse, int16_t* out, int32_t n);

// Fades the last 128 samples before lengthBytes to 0 and rounds the length
// to whole steps of stepFrames (at most 16 steps), zeroing what it adds;
// never beyond roomBytes. Returns the new length in bytes.
int32_t FadeAndRoundToSteps(int16_t* samples, int32_t lengthBytes, int32_t stepFrames, int32_t roomBytes);

}  // namespace qpz
