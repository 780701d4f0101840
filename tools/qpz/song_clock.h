// A progress bar that shows the play clock, for render and play.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "progress_bar.h"
#include "song.h"

namespace qpz::tool {

inline int64_t BytesToMs(int64_t bytes) { return bytes * 1000 / kBytesPerSecond; }

// An engine whose clock and output stand still this long has stopped.
constexpr auto kStallLimit = std::chrono::seconds(20);

// The bar with the clock beside it, redrawn at most ten times a second.
class ClockBar {
 public:
  ClockBar(const char* label, int64_t totalMs) : bar_(label), totalMs_(std::max<int64_t>(totalMs, 1)) {}
  void Show(int64_t ms);

 private:
  ProgressBar bar_;
  int64_t totalMs_;
  int64_t shown_ = -1000;
};

}  // namespace qpz::tool
