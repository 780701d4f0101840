// The granular pitch shifter of the single-sample player: overlapping
// Gaussian-windowed grains of the source summed into an intermediate signal,
// read back by a linear-interpolating resampler. With the resampler at the
// key pitch the sound keeps its length and changes its pitch; held at unity
// (stretch mode) it keeps its pitch and changes its length. The source is a
// loop: grains that run past its end continue from its start.
#pragma once
#include <cstdint>

namespace qpz {

constexpr int32_t kGrainWindowLength = 47250;  // entries of GaussWindow
constexpr int32_t kGrainCount = 5;
constexpr int32_t kUnityPitch = 16384;
// The key pitches the shifter accepts (a quarter to four times unity): below
// a few hundred no grain would start any more, and at -16 384 the parameter
// divisions divide by zero.
constexpr int32_t kMinKeyPitch = 1024;
constexpr int32_t kMaxKeyPitch = 65536;

// The most window steps a grain takes: the smallest window step the key
// pitches give (1 120, at four times unity) crosses the window in 10 800.
constexpr int32_t kSteppedWindowMax = 10800;

// The window's weights at every step a grain takes from phase 0 (entry k is
// Window[(k x step) >> 8]): all grains the parameters start sit on this grid,
// so they read their weights in a row instead of one by one. Taken from the
// shifter's window when its step or window changes; InitPitchShifter drops it.
struct SteppedWindow {
  const int32_t* window = nullptr;  // the window and the step it was taken at
  int32_t step = 0;                 // 0: none taken
  int32_t windowEnd = 0;
  int32_t weights[kSteppedWindowMax] = {};
};

struct Grain {
  int32_t ReadIndex = 0;  // source index of its next sample
  int32_t Phase = 0;      // window phase in 1/256 entries
  uint8_t Active = 0;
};

struct PitchShifter {
  int32_t SourceHop = 0;
  int32_t GrainSpacing = 0;
  int32_t WindowStep = 0;
  const int32_t* Window = nullptr;
  int32_t WindowLength = kGrainWindowLength;
  int32_t WindowEnd = kGrainWindowLength * 256;
  const int16_t* Source = nullptr;
  int16_t* Output = nullptr;
  int32_t SourceLength = 0;
  int32_t Count = 0;
  int32_t Previous = 0;
  int32_t Current = 0;
  int32_t ResampleStep = kUnityPitch;
  int32_t Fraction = 0;
  int32_t Countdown = 0;
  int32_t NextStart = 0;
  Grain Grains[kGrainCount];
  int32_t GrainCount = kGrainCount;
  SteppedWindow Stepped;  // RenderGrains' own copy of the window; not state of the sound
};

// Limits a key pitch to what the shifter accepts.
int32_t ClampKeyPitch(int32_t pitch);

// Sets the hop, spacing, window step and resampler step for key pitch P
// (16 384 = unity; clamped to kMinKeyPitch .. kMaxKeyPitch) and publishes the
// first three in ResultTable entries 20, 21 and 22.
void ComputePitchParameters(PitchShifter& s, int32_t pitch, int32_t stretchMode);

// Resets the grains and pre-fills them as if the shifter had been running.
// `window` is GaussWindow. Returns 1 when the next grain is due at once or
// later.
int32_t InitPitchShifter(PitchShifter& s, const int32_t* window, const int16_t* source, int16_t* output,
                         int32_t sourceLength, int32_t count);

// Writes Count samples at Output and advances Output past them; the caller
// sets Output and Count before each call. No source, an empty source or no
// window give silence. Returns 0.
int32_t RenderGrains(PitchShifter& s);

// The same sample by sample: the reference RenderGrains is held to, and the
// form it takes itself for states set up by hand that the parameters never
// produce (no grain start ahead, steps out of range).
int32_t RenderGrainsPlain(PitchShifter& s);

}  // namespace qpz
