// Runs one job of the stretch core on vectors, for the tests of this area.
#pragma once
#include <cstdint>
#include <vector>

#include "stretch/stretch_core.h"

namespace qpz::stretch::testing {

constexpr int16_t kSentinel = 0x5A5A;

struct CoreJob {
  std::vector<int16_t> input;
  std::vector<int16_t> segments;
  float ratio = 1.0f;
  int32_t capacityExtra = 16384;  // samples of room after the requested length

  // Output of `want` samples followed by the reserve; slots past the capacity
  // hold kSentinel and must keep it.
  struct Result {
    std::vector<int16_t> output;  // want + capacityExtra + guard samples
    int32_t returned = 0;
    int32_t produced = 0;
  };
  Result Run(int32_t want, int32_t guard = 64) {
    StretchCore core;
    core.SetRatio(ratio);
    core.SetInput(input.data(), static_cast<int32_t>(input.size() * 2));
    core.SetSegments(segments.data(), static_cast<int32_t>(segments.size()));
    Result r;
    r.output.assign(static_cast<size_t>(want + capacityExtra + guard), kSentinel);
    core.SetOutput(r.output.data(), want + capacityExtra);
    core.produced = 0;
    r.returned = core.StretchRun(want * 2);
    r.produced = core.produced;
    return r;
  }
};

}  // namespace qpz::stretch::testing
