/*
 * Turns each request of a song into byte positions, then works track by track: sorts by start,
 * cuts each sample where the next begins, drops or cuts what passes the song's end and checks the
 * queue limit of the first seconds. The end may depend on every request, so one pass places them
 * all and a second one trims them. Problems of the song are thrown as SongError with a line
 * number.
 */
#include "song_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qpz::tool {
namespace {

std::string Seconds(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(bytes) / kBytesPerSecond);
  return text;
}

}  // namespace

// Rounds to the nearest step: a factor of 0.3 gives 77 for a WAV sample (76.8) and 38 for a
// compressed one (38.4).
int32_t EngineVolume(double factor, bool compressed) {
  return static_cast<int32_t>(std::lround(factor * (compressed ? 128.0 : 256.0)));
}

// Needs one SampleInfo per song sample, in the same order; a list too short for a request's sample
// throws std::out_of_range. plan.drums is not filled in here.
SongPlan PlanSong(const Song& song, const std::vector<SampleInfo>& samples) {
  SongPlan plan;
  plan.profile = song.profile;
  plan.tracks.resize(song.grid.tracks);
  for (int t = 0; t < song.grid.tracks; ++t) {
    if (song.tracks[t].pan != 128) plan.pans.push_back({t, song.tracks[t].pan});
  }
  int64_t end = 0;
  int endLine = 0;
  for (const SongRequest& r : song.requests) {
    const SampleInfo& s = samples.at(r.sample);
    const SongSample& name = song.samples[r.sample];
    const int64_t offset = TimeBytes(r.offset, song.grid);
    if (offset >= s.lengthBytes) {
      throw SongError(SongMessage(song.file, r.line,
                                  "the offset " + Seconds(offset) + " is past the end of sample '" + name.name +
                                      "', which lasts " + Seconds(s.lengthBytes)));
    }
    // A sample of 1000 bytes with offset 400 and length 800 plays 600: a given length never
    // reaches past the sample.
    int64_t length = s.lengthBytes - offset;
    if (r.hasLength) length = std::min(length, TimeBytes(r.length, song.grid));
    if (length < kBytesPerFrame) throw SongError(SongMessage(song.file, r.line, "the length is 0"));
    PlannedRequest p;
    p.file = s.enginePath;
    p.track = r.track;
    p.start = static_cast<int32_t>(TimeBytes(r.at, song.grid));
    p.length = static_cast<int32_t>(length);
    p.natural = p.length;
    p.offset = static_cast<int32_t>(offset);
    p.volume = EngineVolume(r.volume * song.tracks[r.track].volume, s.compressed);
    p.line = r.line;
    if (static_cast<int64_t>(p.start) + p.length > end) {
      end = static_cast<int64_t>(p.start) + p.length;
      endLine = r.line;
    }
    plan.tracks[r.track].push_back(p);
  }
  plan.lengthBytes = song.hasLength ? TimeBytes(song.length, song.grid) : end;
  // Without a song length, the sample lengths known now decide the end.
  if (plan.lengthBytes > kMaxSongEnd) throw SongError(SongMessage(song.file, endLine, kPastTheEnd));
  for (auto& list : plan.tracks) {
    // After the sort equal starts are neighbours, so comparing each request with the next one
    // finds every clash.
    std::stable_sort(list.begin(), list.end(),
                     [](const PlannedRequest& a, const PlannedRequest& b) { return a.start < b.start; });
    std::vector<PlannedRequest> kept;
    for (size_t i = 0; i < list.size(); ++i) {
      // Starts 0, 400 and 1000, each 600 long, in a song of 1200 come out 400, 600 and 200 long.
      // Clashes are looked for before the end check below, so two samples starting together past
      // the song's end still fail.
      PlannedRequest& p = list[i];
      if (i + 1 < list.size()) {
        const PlannedRequest& next = list[i + 1];
        if (next.start == p.start) {
          const int first = std::min(p.line, next.line), second = std::max(p.line, next.line);
          throw SongError(SongMessage(
              song.file, second,
              "track " + std::to_string(p.track + 1) + " already starts a sample at this time (line " +
                  std::to_string(first) + "); a track plays one sample at a time, so use another track"));
        }
        // A new sample on a track cuts the one before it.
        p.length = std::min(p.length, next.start - p.start);
      }
      if (p.start >= plan.lengthBytes) continue;
      p.length = static_cast<int32_t>(std::min<int64_t>(p.length, plan.lengthBytes - p.start));
      kept.push_back(p);
    }
    // Until the engine has mixed its first seconds (the pre-roll) its clock
    // stands still, so everything that starts in that time must fit into the
    // queue at once.
    if (kept.size() > static_cast<size_t>(kQueueDepth) && kept[kQueueDepth].start < kStartWindowBytes) {
      // The list is in order of start, so looking at index 28, the 29th request, is enough to tell
      // that 29 of them start in the window.
      throw SongError(SongMessage(song.file, kept[kQueueDepth].line,
                                  "track " + std::to_string(kept[0].track + 1) + " starts more than " +
                                      std::to_string(kQueueDepth) +
                                      " samples in the first 6 s, more than the engine can queue before it "
                                      "starts playing; spread them over two tracks"));
    }
    plan.requestCount += kept.size();
    list = std::move(kept);
  }
  // A song length that ends before anything starts leaves only silence.
  if (plan.requestCount == 0 && song.drumLines.empty()) {
    throw SongError(SongMessage(song.file, song.lengthLine,
                                "nothing starts before the end of the song (length " + Seconds(plan.lengthBytes) +
                                    "), so there is nothing to play"));
  }
  return plan;
}

}  // namespace qpz::tool
