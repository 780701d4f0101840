/*
 * Redraws the bar once the clock is 100 ms past the last draw, the printed time held at the total.
 */
#include "song_clock.h"

#include "play_file.h"

namespace qpz::tool {

void ClockBar::Show(int64_t ms) {
  if (ms - shown_ < 100) return;
  shown_ = ms;
  bar_.Update(static_cast<double>(ms) / totalMs_, FormatPlayTime(static_cast<int32_t>(std::min(ms, totalMs_))) + " / " +
                                                      FormatPlayTime(static_cast<int32_t>(totalMs_)));
}

}  // namespace qpz::tool
