// The engine without its worker for the export's tests: the test is the
// mixer. It writes each span of the stream into MixRing as the mix steps
// would, then appends it as the drum bus step does, in spans of several
// sizes (one frame, a step, more than a write-behind piece's remainder,
// nearly the whole ring).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qpz::test {

class HandExport : public ::testing::Test {
 protected:
  // `value(p)`: the 16-bit value the mix leaves at stream byte p (even);
  // `tag` names the test's folder.
  HandExport(int16_t (*value)(int32_t), const char* tag) : value_(value), tag_(tag) {}
  void SetUp() override;
  void TearDown() override;
  // Mixes and appends the stream from `from` to `to`; returns `to`.
  int32_t MixTo(int32_t from, int32_t to);
  std::string dir_;

 private:
  int16_t (*value_)(int32_t);
  const char* tag_;
};

}  // namespace qpz::test
