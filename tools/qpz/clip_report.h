// Where a rendered mix clips, which tracks play there and by how much, in a
// few lines the end of a render prints.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song.h"
#include "song_plan.h"

namespace qpz::tool {

// Bars (as the song counts them, both included) that hold clipped samples.
struct BarSpan {
  int first = 0;
  int last = 0;
};

// The bars of the 16-bit stereo mix file `mixPath` whose samples reach full
// scale; the mix starts at bar `firstBar` of `grid`. Consecutive bars form
// one span.
std::vector<BarSpan> ClippedBars(const std::string& mixPath, const Grid& grid, int firstBar);

// The tracks (engine numbers) of `plan` that sound somewhere in `spans`.
std::vector<int> TracksIn(const SongPlan& plan, const std::vector<BarSpan>& spans, const Grid& grid, int firstBar);

// The highest absolute value of the sum of the 16-bit stereo files `parts`
// (the unclipped mix), where they sound at once.
int64_t PeakOfSum(const std::vector<std::string>& parts);

// The report: a line per span (at most three, then how many more), naming the
// tracks, and how far the unclipped mix goes past full scale with the --gain
// that keeps it below.
std::vector<std::string> ClipLines(const std::vector<BarSpan>& spans, const std::vector<int>& tracks,
                                   const Song& song, int64_t peak);

}  // namespace qpz::tool
