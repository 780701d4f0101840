// Segment stretching: the output is built from whole input segments, each
// junction smoothed by a linear crossfade whose length follows the jump.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "stretch/stretch_core.h"

namespace qpz::stretch {

void StretchCore::SetRatio(float ratio) {
  ratio_ = ratio;
  // trunc(2 x ratio + 0.5), kept inside 32 bits for extreme ratios.
  const double repeats = std::trunc(2.0 * static_cast<double>(ratio) + 0.5);
  if (!(repeats >= 0)) maxRepeats_ = 0;
  else if (repeats > std::numeric_limits<int32_t>::max()) maxRepeats_ = std::numeric_limits<int32_t>::max();
  else maxRepeats_ = static_cast<int32_t>(repeats);
}

void StretchCore::SetInput(const int16_t* input, int32_t bytes) {
  input_ = input;
  inputBytes_ = input == nullptr ? 0 : std::max<int32_t>(bytes, 0);
  inputSamples_ = inputBytes_ / 2;
}

void StretchCore::SetOutput(int16_t* output, int32_t capacity) {
  output_ = output;
  outputCapacity_ = output == nullptr ? 0 : std::max<int32_t>(capacity, 0);
}

void StretchCore::SetSegments(int16_t* segments, int32_t count) {
  segments_ = segments;
  segmentCount_ = segments == nullptr ? 0 : std::max<int32_t>(count, 0);
}

void StretchCore::CopyRun(int64_t to, int64_t from, int64_t count) {
  if (to < 0 || count <= 0) return;
  count = std::min<int64_t>(count, outputCapacity_ - to);
  if (count <= 0) return;
  int64_t inside = 0;
  if (from >= 0 && from < inputSamples_) inside = std::min<int64_t>(count, inputSamples_ - from);
  if (inside > 0) std::memcpy(output_ + to, input_ + from, static_cast<size_t>(inside) * sizeof(int16_t));
  for (int64_t i = inside; i < count; ++i) output_[to + i] = In(from + i);
}

int32_t StretchCore::StretchStart() {
  q_ = 0;
  r_ = 0;
  s_ = 0;
  n_ = 0;
  prevLen_ = segmentCount_ > 0 ? segments_[0] : 0;
  const int32_t lp = std::abs(prevLen_);
  CopyRun(0, 0, lp);
  W_ = lp;
  T_ = lp / static_cast<double>(ratio_);
  return lp;
}

int32_t StretchCore::StretchStep(int32_t want) {
  int64_t producedNow = 0;
  while (producedNow < want && q_ < segmentCount_ && W_ < outputCapacity_) {
    const int32_t lp = std::abs(prevLen_);
    const int32_t hp = lp / 2;
    // Catch up: skip the segments whose end lies behind the ideal input time.
    while (q_ < segmentCount_ && std::trunc(T_) >= static_cast<double>(r_ + std::abs(segments_[q_]))) {
      n_ = 0;
      r_ += std::abs(segments_[q_]);
      ++q_;
    }
    // A marked segment is never emitted twice in a row.
    if (r_ == s_ && prevLen_ < 0) {
      n_ = 0;
      r_ += lp;
      ++q_;
    }
    if (++n_ > maxRepeats_) {
      n_ = 0;
      r_ += lp;
      ++q_;
    }
    const int32_t next = q_ < segmentCount_ ? segments_[q_] : 0;
    const int32_t ln = std::abs(next);
    const int32_t hn = ln / 2;

    const int64_t end = s_ + lp;  // input index after the previous segment
    const int32_t d = std::abs(In(r_) - In(end - 1));
    int32_t x = std::clamp((d * 80) >> 8, 10, 80);
    x = std::min({x, hp, hn});

    // Fade before the junction, over the last samples already written.
    if (end < x || r_ < x) {
      const int32_t y = static_cast<int32_t>(std::min<int64_t>(x, end));
      for (int32_t i = 1; i < y; ++i) Put(W_ - i, In(end - i) * (y + i) / (2 * y));
    } else {
      for (int32_t i = 1; i < x; ++i) {
        Put(W_ - i, (In(end - i) * (x + i) + In(r_ - i) * (x - i)) / (2 * x));
      }
    }
    // Fade after the junction.
    if (end < inputSamples_) {
      for (int32_t i = 0; i < x; ++i) {
        Put(W_ + i, (In(end + i) * (x - i) + In(r_ + i) * (x + i)) / (2 * x));
      }
    } else {
      for (int32_t i = 0; i < x; ++i) Put(W_ + i, In(r_ + i) * (x + i) / (2 * x));
    }
    CopyRun(W_ + x, r_ + x, ln - x);

    W_ += ln;
    T_ += ln / static_cast<double>(ratio_);
    s_ = r_;
    prevLen_ = next;
    producedNow += ln;
  }
  return static_cast<int32_t>(std::min<int64_t>(producedNow, std::numeric_limits<int32_t>::max()));
}

int32_t StretchCore::StretchRun(int32_t bytes, const BeforeWrites& before) {
  if (inputBytes_ <= 0 || input_ == nullptr) return -1;
  const int32_t want = std::max<int32_t>(bytes, 0) / 2;
  // A segment reaches at most this far past the output written before it.
  constexpr int64_t kLongestSegment = std::numeric_limits<int16_t>::max() + 1;
  int64_t done = 0;
  if (produced == 0) {
    if (before) before(kLongestSegment);
    produced = StretchStart();
    done = produced;
  }
  while (done < want) {
    // A step stops at the first segment that reaches what it asks for, so
    // shorter steps end where the one long step would have.
    const auto ask = static_cast<int32_t>(before ? std::min<int64_t>(want - done, kStepSamples) : want - done);
    if (before) before(int64_t{produced} + ask + kLongestSegment);
    const int32_t step = StretchStep(ask);
    if (step <= 0) break;
    produced += step;
    done += step;
  }
  // Segments that ran out before the requested length leave silence.
  if (before && done < want) before(want);
  for (int64_t i = done; i < want && i < outputCapacity_; ++i) output_[i] = 0;
  return want * 2;
}

}  // namespace qpz::stretch
