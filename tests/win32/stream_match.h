// How a real-time recording holds a reference signal. A system that plays
// or records in real time may drop frames when it falls behind (a machine
// under load), but must not alter, reorder or repeat what it passes on: the
// recording is then runs of the reference, each equal to it within a
// tolerance, with silence between.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qpz::test {

struct StreamMatch {
  size_t placed = 0;      // frames of the recording that equal the reference where their run puts them
  size_t unplaced = 0;    // frames with sound that belong to no run
  size_t runs = 0;
  size_t longestRun = 0;  // frames
  bool backwards = false;  // a run began before the end of the one before it
};

// `channels` interleaved 16-bit channels in both. A periodic reference is
// heard over and over (a run may wrap from its end to its start, and runs may
// begin anywhere in it); otherwise each run begins after the end of the one
// before. A run begins where 8 frames of the recording equal the reference
// exactly and goes on while each sample is within `tolerance` of it.
StreamMatch MatchStream(const std::vector<int16_t>& recording, const std::vector<int16_t>& reference,
                        int channels, bool periodic, int tolerance);

}  // namespace qpz::test
