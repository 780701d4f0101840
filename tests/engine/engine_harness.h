// A ready engine whose worker thread is stopped, so that a test drives the
// worker's passes itself, deterministically and without idle sleeps. With
// the software sound device the output plays on its hand-driven clock (the
// "manual" sink), which only a test moves; a test that starts the output
// skips in a build without that device (QPZ_NEEDS_SOFT_SOUND).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qpz::test {

// A play end far beyond any test arrangement.
constexpr int32_t NoEndForTest() { return 176223600; }

class DrivenEngine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Posts a start (or a stop) to the mailbox and runs the pass that takes it.
  void Start(int32_t playEnd);
  void Stop();
  void MixOn();
  void Passes(int n);
  // Runs passes until MixedTo reaches `target` (or `maxPasses` are spent).
  // Returns MixedTo.
  int32_t RunUntilMixed(int32_t target, int maxPasses = 2000);
  // Ring value (left = channel 0) at a stream frame.
  int16_t RingAt(int64_t frame, int channel) const;

 private:
  int32_t deviceOpenBefore_ = 0;
};

// A code stream that exercises every code kind (definitions of 1 to 11
// steps, plays, literals, code 0), decoding to at least `samples` values.
// The level stays within about +-8000 (before volume) from `firstValue` on.
std::vector<uint8_t> MixedCodeStream(uint32_t seed, int32_t samples, int16_t firstValue);

// A plain decoder written from the format's grammar, independent of the
// engine's: every value the stream emits (the first value first) and the
// emitted count after each code.
struct DecodedStream {
  std::vector<int16_t> values;
  std::vector<int32_t> boundaries;  // counts after the first value and after each code
};
DecodedStream DecodeReference(const std::vector<uint8_t>& file);

}  // namespace qpz::test
