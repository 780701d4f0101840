#include "song_clock.h"

#include <cstdio>

namespace qpz::tool {

std::string ClockText(int64_t ms) {
  if (ms < 0) ms = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms / 100 % 10));
  return text;
}

void ClockBar::Show(int64_t ms) {
  if (ms - shown_ < 100) return;
  shown_ = ms;
  bar_.Update(static_cast<double>(ms) / totalMs_, ClockText(std::min(ms, totalMs_)) + " / " + ClockText(totalMs_));
}

}  // namespace qpz::tool
