// Onset analysis: two moving-mean envelopes of the input, an onset detector
// that looks for rises of the long envelope that last, refined on the short
// envelope and on the samples, and the marking of the segments at the onsets
// so that attacks are never doubled.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "stretch/stretch_core.h"

namespace qpz::stretch {
namespace {

// Value at index i of a signal of n values; zero outside it.
inline int32_t At(const int16_t* v, int32_t n, int64_t i) { return i >= 0 && i < n ? v[i] : 0; }

}  // namespace

namespace {

// The running-sum envelope over destination indices [from, to); a window
// known at compile time lets the division become a multiplication. The sum
// at `from` is added up afresh, so that stretches of the envelope can be
// made apart and still equal the whole.
template <int32_t kWindow>
void RunningMean(const int16_t* source, int16_t* destination, int32_t n, int32_t window, int32_t from, int32_t to) {
  if constexpr (kWindow > 0) window = kWindow;
  const int32_t half = window / 2;
  auto wrap = [n](int64_t i) { return static_cast<int32_t>(((i % n) + n) % n); };
  auto level = [source](int32_t i) { return std::abs(static_cast<int32_t>(source[i])); };
  // At most 32 768 x the window: inside 32 bits for any window of 16 bits.
  int64_t sum = 0;
  for (int32_t k = 0; k < window; ++k) sum += level(wrap(int64_t{from} - half + k));
  auto put = [&](int32_t i) {
    // The mean of |-32768| values is 32768, one more than a 16-bit value holds.
    uint32_t mean;
    if constexpr (kWindow > 0) mean = static_cast<uint32_t>(sum) / static_cast<uint32_t>(kWindow);
    else mean = static_cast<uint32_t>(sum / window);
    destination[i] = static_cast<int16_t>(std::min<uint32_t>(mean, std::numeric_limits<int16_t>::max()));
  };
  // Where the window wraps around an end, the indices wrap; in between they
  // are plain.
  const int32_t plainFrom = std::clamp(half, from, to);
  const int32_t plainTo = std::clamp(n - (window - half), plainFrom, to);
  int32_t i = from;
  for (; i < plainFrom; ++i) {
    put(i);
    sum += level(wrap(int64_t{i} - half + window)) - level(wrap(int64_t{i} - half));
  }
  for (; i < plainTo; ++i) {
    put(i);
    sum += level(i - half + window) - level(i - half);
  }
  for (; i < to; ++i) {
    put(i);
    sum += level(wrap(int64_t{i} - half + window)) - level(wrap(int64_t{i} - half));
  }
}

}  // namespace

void StretchCore::ComputeEnvelope(const int16_t* source, int16_t* destination, int32_t window) const {
  ComputeEnvelope(source, destination, window, 0, inputSamples_);
}

void StretchCore::ComputeEnvelope(const int16_t* source, int16_t* destination, int32_t window, int32_t from,
                                  int32_t to) const {
  const int32_t n = inputSamples_;
  from = std::max(from, 0);
  to = std::min(to, n);
  if (n <= 0 || window <= 0 || source == nullptr || destination == nullptr || from >= to) return;
  if (window == 140) RunningMean<140>(source, destination, n, window, from, to);
  else if (window == 20) RunningMean<20>(source, destination, n, window, from, to);
  else RunningMean<0>(source, destination, n, window, from, to);
}

std::vector<int32_t> StretchCore::DetectOnsets(const int16_t* e1, const int16_t* e2) const {
  const int32_t n = inputSamples_;
  std::vector<int32_t> regions;
  if (n <= 0 || e1 == nullptr || e2 == nullptr) return regions;
  auto sample = [this, n](int64_t i) { return std::abs(At(input_, n, i)); };
  auto levelFrom = [](int32_t e, int32_t pp) { return e + 15 + (pp - e) * 8 / 100; };

  bool rising = true;
  int32_t peak = e1[0];
  int32_t h = 0;
  int32_t a = 0;
  int32_t valley = e1[0];
  int32_t v = 0;
  int32_t pp = 120;
  int32_t level = 60;
  std::vector<int32_t> onsets;

  for (int32_t i = 0; i < n; ++i) {
    const int32_t e = e1[i];
    if (e > peak) {
      peak = e;
      h = static_cast<int16_t>(peak * 60 / 100);
    }
    if (e > h) a = i;
    if (rising) {
      if (e < valley) {
        valley = e;
        v = i;
        level = levelFrom(e, pp);
      }
      if (e < level) v = i + 1;
      if ((i + 1) - v > 98) {
        rising = false;
        int32_t j = v;
        // Back on the short envelope to where it last stood clearly lower.
        for (int32_t k = v, steps = std::min(294, v); steps > 0; --k, --steps) {
          if (At(e2, n, k) < At(e2, n, j) - 3) j = k - 1;
        }
        // Forward over the positions where it has not risen yet.
        for (int32_t k = v, steps = std::min(49, n - j); steps > 0; ++k, --steps) {
          if (At(e2, n, k) - 1 <= At(e2, n, j)) j = k;
        }
        // Back to the quietest sample nearby, close to a zero crossing.
        for (int32_t k = j, steps = std::min(49, j); steps > 0; --k, --steps) {
          if (sample(k) < sample(j)) j = k - 1;
        }
        onsets.push_back(j);
      }
    } else if ((i + 1) - a > 484) {
      rising = true;
      pp = peak;
      valley = e;
      v = i;
      level = levelFrom(e, pp);
      peak = At(e1, n, int64_t{i} + 1);
    }
  }

  if (onsets.empty()) return regions;
  int32_t prev = 0;
  for (size_t o = 0; o + 1 < onsets.size(); ++o) {
    if (onsets[o] == 0) continue;
    regions.push_back(kRegionMarker);
    regions.push_back(onsets[o] - prev);
    prev = onsets[o];
  }
  regions.push_back(kRegionMarker);
  const int32_t last = onsets.back();
  if (last < n) {
    regions.push_back(last - prev);
    regions.push_back(kRegionMarker);
    regions.push_back(n - last);
  } else {
    regions.push_back(n - prev);
  }
  return regions;
}

int32_t StretchCore::MarkOnsets(const std::vector<int32_t>& regions, bool apply) {
  const size_t pairs = regions.size() / 2;
  if (pairs == 0 || pairs > 25) return -1;
  int64_t sp = 0;  // input position of the segments passed
  int64_t bp = 0;  // boundary of the regions used
  int32_t j = 0;
  size_t u = 0;
  size_t read = 0;
  int64_t marked = 0;
  while (j < segmentCount_ || u < pairs) {
    const int32_t jBefore = j;
    const size_t uBefore = u;
    while (sp < bp && j < segmentCount_) sp += std::abs(segments_[j++]);
    if (j < segmentCount_ && u > 0) {
      // The segment at the boundary: the one just passed when the boundary
      // lies more than 80 samples before its end, else the next one.
      const int32_t chosen = (bp + 80 < sp && j > 0) ? j - 1 : j;
      if (segments_[chosen] > 0) {
        marked += segments_[chosen];
        if (apply) segments_[chosen] = static_cast<int16_t>(-segments_[chosen]);
      }
    }
    // Regions shorter than 1000 samples merge with the following ones.
    while (read < regions.size()) {
      if (regions[read] == kRegionMarker && ++read == regions.size()) break;
      const int64_t e = std::abs(static_cast<int64_t>(regions[read++]));
      bp += e;
      ++u;
      if (e >= 1000 || u >= pairs) break;
    }
    // A list whose regions or segments end early leaves nothing to walk.
    if (j == jBefore && u == uBefore) break;
  }
  if (sp <= 0) return 0;
  return static_cast<int32_t>(marked * 5 / sp);
}

}  // namespace qpz::stretch
