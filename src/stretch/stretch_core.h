// The signal-processing core of the time-stretcher: it changes the length of
// a 16-bit mono sample by a ratio, without resampling, by emitting whole
// segments of the input (repeating or skipping them) with a short linear
// crossfade at every junction. It also holds the two analyses that cut the
// input into segments (pitch periods) and mark the ones that must not be
// doubled (onsets), and a plain linear resampler.
//
// The core works only on memory that its owner provides.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace qpz::stretch {

// Lags the period search examines go up to this one.
constexpr int32_t kMaxLag = 1799;
// Zero elements that follow the samples in the period signal, so that the
// windows near the end of the input read zeros.
constexpr int32_t kPeriodPadding = 15000;
// Output samples one step of StretchRun asks for when its writes are
// announced.
constexpr int32_t kStepSamples = 1 << 14;
// The value that precedes every length in an onset region list.
constexpr int32_t kRegionMarker = -32767;

class StretchCore {
 public:
  StretchCore() { SetRatio(1.0f); }

  void SetRatio(float ratio);
  void SetInput(const int16_t* input, int32_t bytes);
  // `capacity` is the number of samples the output area holds; no write goes
  // past it.
  void SetOutput(int16_t* output, int32_t capacity);
  void SetSegments(int16_t* segments, int32_t count);

  // Finds the pitch period at i0 of the period signal x, given the previous
  // period. Negative when no period was found; its magnitude is then the
  // length to use.
  static int32_t EstimatePeriod(int32_t previous, int32_t i0, const float* x);
  // Cuts the input into periods over its period signal (the input samples
  // scaled to floats and followed by kPeriodPadding zeros).
  std::vector<int16_t> BuildPeriods(const float* x) const;
  // One entry of the period list: the period at i, cut to the samples left.
  int32_t NextPeriod(int32_t previous, int32_t i, const float* x) const;
  // True when the searches after two previous periods are the same (same
  // window and smallest lag), so that they find the same period anywhere.
  static bool SameSearch(int32_t previous, int32_t other);

  // Moving mean of |source| over `window` values around each index, over the
  // input treated as circular.
  void ComputeEnvelope(const int16_t* source, int16_t* destination, int32_t window) const;
  // Only the destination values [from, to) of it.
  void ComputeEnvelope(const int16_t* source, int16_t* destination, int32_t window, int32_t from, int32_t to) const;
  // The onset region list: kRegionMarker, length, kRegionMarker, length, ...
  std::vector<int32_t> DetectOnsets(const int16_t* longEnvelope, const int16_t* shortEnvelope) const;
  // Marks the segments at the region boundaries (when `apply`); returns five
  // times the marked share of the input (truncated), or -1 for a region list
  // of no or more than 25 pairs.
  int32_t MarkOnsets(const std::vector<int32_t>& regions, bool apply);

  // Produces `bytes` of output (the last segment may run past it, up to the
  // output capacity); -1 when there is no input. `before`, when given, is
  // called with the output index (in samples) that the next writes may reach
  // before they are made; the steps are then at most kStepSamples long, with
  // the same output.
  using BeforeWrites = std::function<void(int64_t reach)>;
  int32_t StretchRun(int32_t bytes, const BeforeWrites& before = nullptr);
  int32_t StretchStart();
  int32_t StretchStep(int32_t want);
  // Fills n output samples by linear interpolation of the input.
  void Resample(int32_t n);

  float ratio() const { return ratio_; }
  int32_t maxRepeats() const { return maxRepeats_; }
  int32_t inputSamples() const { return inputSamples_; }
  int32_t produced = 0;  // samples produced by StretchRun; 0 before a job

 private:
  // Input sample at index i; samples outside the input count as zero.
  int32_t In(int64_t i) const {
    return i >= 0 && i < inputSamples_ ? input_[i] : 0;
  }
  void Put(int64_t i, int32_t v) {
    if (i >= 0 && i < outputCapacity_) output_[i] = static_cast<int16_t>(v);
  }
  // Copies input[from .. from + count) to output[to ..], zeros past the input,
  // nothing past the output capacity.
  void CopyRun(int64_t to, int64_t from, int64_t count);

  float ratio_ = 1.0f;
  int32_t inputBytes_ = 0;
  int32_t inputSamples_ = 0;
  int16_t* output_ = nullptr;
  int32_t outputCapacity_ = 0;
  const int16_t* input_ = nullptr;
  int16_t* segments_ = nullptr;
  int32_t segmentCount_ = 0;
  int32_t maxRepeats_ = 2;

  // Stretch state.
  int32_t n_ = 0;       // emissions since the cursor last moved
  int32_t prevLen_ = 0;  // previously emitted segment, signed
  int64_t s_ = 0;       // input index where it starts
  int64_t r_ = 0;       // input index where segment q starts
  int32_t q_ = 0;       // next candidate segment
  double T_ = 0;        // ideal input time
  int64_t W_ = 0;       // output write index
};

}  // namespace qpz::stretch
