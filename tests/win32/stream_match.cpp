/*
 * Walks the recording once and sorts its frames into runs of the reference, silence and unplaced
 * sound. Every stretch of eight first-channel samples in the reference is indexed by its position;
 * a stretch of the recording found in that index starts a run. From then on each frame is compared
 * with the reference frame the run expects next, and the first one that differs ends the run and
 * is looked up afresh.
 */
#include "win32/stream_match.h"

#include <cstdlib>
#include <map>

namespace qpz::test {
namespace {

constexpr size_t kWindow = 8;  // frames that place a run

}  // namespace

StreamMatch MatchStream(const std::vector<int16_t>& recording, const std::vector<int16_t>& reference,
                        int channels, bool periodic, int tolerance) {
  StreamMatch m;
  // channels must be at least 1, since both frame counts are divided by it.
  const size_t c = static_cast<size_t>(channels);
  const size_t frames = recording.size() / c;
  const size_t refFrames = reference.size() / c;
  if (refFrames < kWindow) return m;
  auto frameAt = [&](const std::vector<int16_t>& s, size_t f) { return s.data() + f * c; };
  auto same = [&](const int16_t* a, const int16_t* b, int tol) {
    for (size_t k = 0; k < c; ++k) {
      if (std::abs(a[k] - b[k]) > tol) return false;
    }
    return true;
  };
  auto silent = [&](const int16_t* a) {
    for (size_t k = 0; k < c; ++k) {
      if (a[k] != 0) return false;
    }
    return true;
  };
  // Every window of the reference by its first channel; the first place of
  // each (a noise reference has no two alike).
  std::map<std::vector<int16_t>, size_t> places;
  for (size_t f = 0; f + kWindow <= refFrames; ++f) {
    std::vector<int16_t> key(kWindow);
    for (size_t k = 0; k < kWindow; ++k) key[k] = frameAt(reference, f + k)[0];
    places.emplace(std::move(key), f);
  }
  bool inRun = false;
  size_t at = 0;       // the reference frame the run expects next
  size_t runLength = 0;
  size_t lastEnd = 0;  // where the run before ended
  auto endRun = [&] {
    if (inRun && runLength > m.longestRun) m.longestRun = runLength;
    inRun = false;
    lastEnd = at;
  };
  for (size_t f = 0; f < frames;) {
    const int16_t* heard = frameAt(recording, f);
    // Tried before the silence test, so quiet passages of the reference itself count as placed and
    // do not split a run.
    if (inRun && at < refFrames && same(heard, frameAt(reference, at), tolerance)) {
      ++m.placed;
      ++runLength;
      ++f;
      ++at;
      if (at == refFrames && periodic) at = 0;
      continue;
    }
    endRun();
    if (silent(heard)) {
      ++f;
      continue;
    }
    auto found = places.end();
    if (f + kWindow <= frames) {
      std::vector<int16_t> key(kWindow);
      for (size_t k = 0; k < kWindow; ++k) key[k] = frameAt(recording, f + k)[0];
      found = places.find(key);
    }
    // The key holds the first channel only, so the other channels of the starting frame are
    // compared here, with no tolerance.
    if (found == places.end() || !same(heard, frameAt(reference, found->second), 0)) {
      ++m.unplaced;
      ++f;
      continue;
    }
    // If reference frames 0-39 are followed by 60-99, lastEnd is 40 and the new run is found at
    // 60, which is in order; one found at 30 would set backwards.
    if (!periodic && m.runs > 0 && found->second < lastEnd) m.backwards = true;
    ++m.runs;
    inRun = true;
    // f stays where it is: the next pass places this same frame through the run test, so runLength
    // starts at 0 and tolerance must not be negative.
    at = found->second;
    runLength = 0;
  }
  endRun();
  return m;
}

}  // namespace qpz::test
