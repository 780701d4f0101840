/*
 * Finds where a finished mix reaches full scale and words the result for the user. ClippedBars
 * turns clipped samples into spans of bars, and TracksIn picks the planned tracks that overlap
 * those spans; both measure from the start of firstBar, so they need the same grid and firstBar.
 * The mix file is already limited to 16 bits and cannot show how far it went over, so PeakOfSum
 * adds up the separate parts in wider integers. ClipLines joins the spans, tracks and peak into
 * text.
 */
#include "clip_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "formats/byte_fields.h"
#include "formats/wav_header.h"
#include "song_window.h"

namespace qpz::tool {
namespace {

// A 16-bit stereo frame is two samples or four bytes, so a block is kBlockFrames * 4 bytes and its
// sum buffer kBlockFrames * 2 values.
constexpr size_t kBlockFrames = 1 << 14;
constexpr size_t kShownSpans = 3;

std::string Bars(const BarSpan& s) {
  return s.first == s.last ? "bar " + std::to_string(s.first)
                           : "bars " + std::to_string(s.first) + "-" + std::to_string(s.last);
}

std::string TrackName(const Song& song, int track) {
  const std::string& name = song.tracks[static_cast<size_t>(track)].name;
  // Tracks are indexed from 0 but shown from 1.
  return std::to_string(track + 1) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace

std::vector<BarSpan> ClippedBars(const std::string& mixPath, const Grid& grid, int firstBar) {
  std::vector<BarSpan> spans;
  std::ifstream in(mixPath, std::ios::binary);
  in.seekg(kWavHeaderBytes);
  const int64_t origin = BarStart(grid, firstBar);
  int bar = firstBar;
  int64_t nextBar = BarStart(grid, bar + 1) - origin;  // time-line bytes from the mix's start
  int64_t at = 0;
  std::vector<char> block(kBlockFrames * 4);
  // A short last read ends the loop only after its gcount bytes are scanned; a file that cannot be
  // opened gives no spans.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i + 1 < n; i += 2, at += 2) {
      const int16_t v = LoadLeS16(reinterpret_cast<const uint8_t*>(block.data() + i));
      // 32767, -32767 and -32768 all count as clipped. The bar is brought up to date only for such
      // samples, which works because at never goes back.
      if (v < 32767 && v > -32767) continue;
      while (at >= nextBar) nextBar = BarStart(grid, ++bar + 1) - origin;
      // Joins the same bar and the one right after it: clipped samples in bars 3, 3, 4 and 7 give
      // the spans 3-4 and 7-7.
      if (!spans.empty() && spans.back().last >= bar - 1) {
        spans.back().last = bar;
      } else {
        spans.push_back({bar, bar});
      }
    }
  }
  return spans;
}

std::vector<int> TracksIn(const SongPlan& plan, const std::vector<BarSpan>& spans, const Grid& grid, int firstBar) {
  const int64_t origin = BarStart(grid, firstBar);
  std::vector<int> tracks;
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    const bool sounds = std::any_of(plan.tracks[t].begin(), plan.tracks[t].end(), [&](const PlannedRequest& r) {
      return std::any_of(spans.begin(), spans.end(), [&](const BarSpan& s) {
        const int64_t from = BarStart(grid, s.first) - origin, to = BarStart(grid, s.last + 1) - origin;
        // Both ranges exclude their end, so a request that stops exactly where a span begins, or
        // starts where it ends, does not count.
        return r.start < to && static_cast<int64_t>(r.start) + r.length > from;
      });
    });
    if (sounds) tracks.push_back(static_cast<int>(t));
  }
  return tracks;
}

int64_t PeakOfSum(const std::vector<std::string>& parts) {
  std::vector<std::unique_ptr<std::ifstream>> files;
  for (const std::string& p : parts) {
    files.push_back(std::make_unique<std::ifstream>(p, std::ios::binary));
    files.back()->seekg(kWavHeaderBytes);
  }
  int64_t peak = 0;
  std::vector<int32_t> sum;
  std::vector<char> block(kBlockFrames * 4);
  for (;;) {
    // Cleared for each block, so parts that have already ended add nothing while longer ones go
    // on.
    sum.assign(kBlockFrames * 2, 0);
    size_t longest = 0;
    for (auto& f : files) {
      f->read(block.data(), static_cast<std::streamsize>(block.size()));
      const size_t n = static_cast<size_t>(f->gcount()) / 2;
      longest = std::max(longest, n);
      for (size_t i = 0; i < n; ++i) sum[i] += LoadLeS16(reinterpret_cast<const uint8_t*>(block.data() + 2 * i));
    }
    // Ends only when no part gave a whole sample; a part that cannot be opened counts as silence.
    if (longest == 0) break;
    for (size_t i = 0; i < longest; ++i) peak = std::max<int64_t>(peak, std::abs(sum[i]));
  }
  return peak;
}

std::vector<std::string> ClipLines(const std::vector<BarSpan>& spans, const std::vector<int>& tracks,
                                   const Song& song, int64_t peak) {
  std::vector<std::string> lines;
  std::string names;
  for (int t : tracks) names += (names.empty() ? "" : ", ") + TrackName(song, t);
  std::string where;
  for (size_t i = 0; i < spans.size() && i < kShownSpans; ++i) where += (i == 0 ? "" : ", ") + Bars(spans[i]);
  if (spans.size() > kShownSpans) where += " and " + std::to_string(spans.size() - kShownSpans) + " more";
  lines.push_back("clipping in " + where + (names.empty() ? "" : ", where track" + std::string(tracks.size() == 1 ? " " : "s ") + names + (tracks.size() == 1 ? " plays" : " play")));
  if (peak > 32767) {
    // For a peak of 40000, over is about 1.73 dB; that rounds up to 1.8, the extra tenth makes
    // 1.9, and the line suggests --gain -1.9.
    const double over = 20.0 * std::log10(static_cast<double>(peak) / 32767.0);
    // Round the cure up to a tenth of a dB, and a tenth more for the
    // rounding of the engine's volume steps.
    const double gain = std::ceil(over * 10.0) / 10.0 + 0.1;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the mix would peak about %.1f dB over full scale; --gain -%.1f (or lower volumes) keeps it below", over,
                  gain);
    lines.push_back(text);
  }
  return lines;
}

}  // namespace qpz::tool
