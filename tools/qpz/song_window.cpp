/*
 * Cuts a planned song down to the part a command asks for. TakePartOption collects the options,
 * then ChosenPart copies the plan, drops tracks with SelectTracks, turns bars into time-line bytes
 * with BarStart and has WindowPlan build a new plan that starts at 0. The code reads the next
 * entry of a track's list as the next sound on that track, so each list must be in order of start.
 * A part that starts too many samples at once needs a lead of silence, which NeedsLeadIn detects
 * and ShiftPlan adds.
 */
#include "song_window.h"

#include <algorithm>

#include "song_values.h"

namespace qpz::tool {
namespace {

// ParsePosition also counts 16 steps to a bar; the two must agree, or --bars and BAR:STEP would
// name different places.
constexpr int kStepsPerBar = 16;
// Play lines of a song are limited to this many requests; a loop repeated
// for play stays within the same order of size.
constexpr size_t kMaxLoopRequests = 200000;
// How often play repeats a loop at most (an hour of a two-bar loop at 140).
constexpr int64_t kMaxPlayedLoops = 1000;

bool ParseBar(const std::string& text, int* bar) {
  long value = 0;
  if (!ParseCount(text, &value) || value < 1 || value > 100000) return false;
  *bar = static_cast<int>(value);
  return true;
}

// The track of `item`: a number from 1, or the name of a track line.
int TrackOf(const Song& song, const std::string& item) { return TrackNamed(song, item, 0); }

// render and play start a part that queues too much at once after a lead of
// silence (NeedsLeadIn): with it the part must still end on the time line,
// or its last requests would start past the end the engine counts to.
SongPlan WithRoomForLeadIn(SongPlan plan, const std::string& songFile) {
  // A loop's last samples can ring past lengthBytes, so the later of the two ends is the one that
  // must fit.
  if (NeedsLeadIn(plan) && std::max(plan.lengthBytes, PlanEnd(plan)) + kStartWindowBytes > kMaxSongEnd) {
    throw SongError(SongMessage(songFile, 0,
                                "the part asked for starts too many samples at once to play without 6 s of "
                                "silence before it, and with them it reaches past 9998 s, the longest song qpz "
                                "plays; choose fewer bars"));
  }
  return plan;
}

}  // namespace

// "7" gives bars 7 to 7. "5:" fails because ParseCount refuses empty text, and ParseBar refuses 0,
// so the open end (last == 0) can't be written here; only --from sets it.
bool ParseBarRange(const std::string& text, BarRange* range) {
  const size_t colon = text.find(':');
  BarRange r;
  if (colon == std::string::npos) {
    if (!ParseBar(text, &r.first)) return false;
    r.last = r.first;
  } else if (!ParseBar(text.substr(0, colon), &r.first) || !ParseBar(text.substr(colon + 1), &r.last)) {
    return false;
  }
  if (r.last < r.first) return false;
  *range = r;
  return true;
}

// Each bar is converted from the song's start, bar 5 as 64 steps, so rounding to whole frames
// doesn't add up from bar to bar.
int64_t BarStart(const Grid& grid, int bar) {
  SongTime at;
  at.steps = static_cast<double>(bar - 1) * kStepsPerBar;
  return TimeBytes(at, grid);
}

// Counts on until a bar would start at or after the plan's end. A song that ends exactly where bar
// 9 starts has 8 bars, and an empty one still counts as 1.
int SongBars(const SongPlan& plan, const Grid& grid) {
  int bars = 1;
  while (BarStart(grid, bars + 1) < plan.lengthBytes) ++bars;
  return bars;
}

// Builds one pass of the window for each track in `once`, with starts counted from the window,
// then appends it `repeats` times. The source plan isn't changed, so ChosenPart can call this
// twice on it.
SongPlan WindowPlan(const SongPlan& plan, const PlanWindow& window, const std::string& songFile) {
  SongPlan out;
  out.profile = plan.profile;
  out.pans = plan.pans;
  out.tracks.resize(plan.tracks.size());
  const int64_t span = window.to - window.from;
  // A repeat count of 0 yields one pass; ChosenPart relies on this to count the requests of a
  // single loop.
  const int repeats = window.loop ? std::max(window.repeats, 1) : 1;
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    const std::vector<PlannedRequest>& list = plan.tracks[t];
    std::vector<PlannedRequest> once;
    if (window.loop) {
      // What starts in the window; each rings until the next start on its
      // track, the last until the first comes round again.
      for (const PlannedRequest& r : list) {
        // The window's end is excluded, since a request exactly there is already the first of the
        // next round.
        if (r.start >= window.from && r.start < window.to) once.push_back(r);
      }
      for (size_t i = 0; i < once.size(); ++i) {
        // In a window from 4000 to 12000 with starts at 5000 and 10000, the first may ring for
        // 5000 bytes. The last may ring until 5000 + 8000 = 13000, so for 3000 bytes, 1000 of them
        // past the window's end. A lone request is cut by its own next round.
        const int64_t next = i + 1 < once.size() ? once[i + 1].start : once[0].start + span;
        once[i].length = static_cast<int32_t>(std::min<int64_t>(once[i].natural, next - once[i].start));
      }
      for (PlannedRequest& r : once) r.start = static_cast<int32_t>(r.start - window.from);
    } else {
      for (size_t i = 0; i < list.size(); ++i) {
        PlannedRequest r = list[i];
        // The sound stops at the earliest of its natural end, the next start on its track and the
        // window's end.
        int64_t stop = r.start + static_cast<int64_t>(r.natural);
        if (i + 1 < list.size()) stop = std::min<int64_t>(stop, list[i + 1].start);
        stop = std::min(stop, window.to);
        if (stop <= window.from || r.start >= window.to) continue;
        // A sound that began before the window skips what has already played: with a start at 5000
        // and a window from 8000, the offset grows by 3000 and the start moves to 8000, which
        // becomes 0 below.
        if (r.start < window.from) {
          r.offset = static_cast<int32_t>(r.offset + (window.from - r.start));
          r.start = static_cast<int32_t>(window.from);
        }
        r.length = static_cast<int32_t>(stop - r.start);
        r.start = static_cast<int32_t>(r.start - window.from);
        // What is left can be shorter than one frame, and such a remainder is dropped.
        if (r.length >= kBytesPerFrame) once.push_back(r);
      }
    }
    std::vector<PlannedRequest>& kept = out.tracks[t];
    for (int k = 0; k < repeats; ++k) {
      // Starts within a pass lie below `span`, so moving pass k by k * span keeps the list in
      // order, as SongSession's search through it requires.
      for (PlannedRequest r : once) {
        r.start = static_cast<int32_t>(r.start + k * span);
        kept.push_back(r);
      }
    }
    out.requestCount += kept.size();
  }
  out.drums = window.loop ? LoopDrums(plan.drums, window.from, window.to, repeats, window.barBytes)
                          : WindowDrums(plan.drums, window.from);
  // A part without samples is still valid when its drums play.
  if (out.requestCount == 0 && !out.drums.active) {
    throw SongError(SongMessage(songFile, 0, "nothing plays in the part of the song asked for"));
  }
  if (out.requestCount > kMaxLoopRequests) throw SongError(SongMessage(songFile, 0, "the loop has too many requests"));
  out.lengthBytes = span * repeats;
  return out;
}

// Looks at sample requests only, not at drums, and gives 0 when there are none. The sum is taken
// in 64 bits because a late start plus its length may not fit in 32.
int64_t PlanEnd(const SongPlan& plan) {
  int64_t end = 0;
  for (const std::vector<PlannedRequest>& list : plan.tracks) {
    for (const PlannedRequest& r : list) end = std::max<int64_t>(end, static_cast<int64_t>(r.start) + r.length);
  }
  return end;
}

namespace {

// Keeps empty items, so "1,,3" gives three and an empty text gives one; TakePartOption needs them
// to report a stray comma. For the last item the count wraps to a huge number, and substr stops at
// the text's end.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

const char* const kPartOptionsHelp =
    "  --bars A:B          only bars A to B (from 1, both included; '--bars 3' is\n"
    "                      bar 3); what rings into bar A from before plays too\n"
    "  --from BAR          from bar BAR to the end\n"
    "  --loop              an exact loop of those bars, or of the whole song: only\n"
    "                      what starts in it plays, and what rings past its end\n"
    "                      comes round onto its start\n"
    "  --mute TRACKS       leave out these tracks (numbers from 1 or track names,\n"
    "                      separated by commas; may be given more than once)\n"
    "  --solo TRACKS       play only these tracks (then --mute leaves some out);\n"
    "                      --mute and --solo replace the song's mute and solo lines\n";

// Moves i onto the value, not past it, so the caller's own step goes on to the next option.
// `error` is written only on a mistake, so the caller must pass it in empty.
bool TakePartOption(const std::vector<std::string>& args, size_t& i, PartOptions& options, std::string& error) {
  const std::string& a = args[i];
  if (a == "--loop") {
    options.loop = true;
    return true;
  }
  if (a != "--bars" && a != "--from" && a != "--mute" && a != "--solo") return false;
  if (i + 1 >= args.size()) {
    error = "'" + a + "' needs a value";
    return true;
  }
  const std::string& value = args[++i];
  if (a == "--bars") {
    if (!ParseBarRange(value, &options.bars)) {
      error = "bad bars '" + value +
              "': write A:B with bars from 1 and B not before A, for example '--bars 5:8' (or one bar: '--bars 5')";
    }
  } else if (a == "--from") {
    int bar = 0;
    if (!ParseBar(value, &bar)) error = "bad bar '" + value + "': write a bar number from 1";
    // --from and --bars fill the same range, so the later one on the command line wins.
    options.bars = BarRange{bar, 0};
  } else {
    std::vector<std::string>& list = a == "--mute" ? options.mute : options.solo;
    for (const std::string& item : SplitList(value)) {
      if (item.empty()) error = "'" + a + "' takes tracks separated by commas, not '" + value + "'";
      list.push_back(item);
    }
  }
  return true;
}

// Tracks are chosen before the window is cut, so that the request count and the check for an empty
// part see only what plays.
SongPlan ChosenPart(const LoadedSong& loaded, const PartOptions& options, int repeats) {
  SongPlan plan = loaded.plan;
  // The options replace the song's mute and solo lines.
  const bool given = !options.mute.empty() || !options.solo.empty();
  // Either option alone sets aside both of the song's lists: with --mute given, its solo lines no
  // longer count.
  const std::vector<std::string>& mute = given ? options.mute : loaded.song.mute;
  const std::vector<std::string>& solo = given ? options.solo : loaded.song.solo;
  if (!mute.empty() || !solo.empty()) SelectTracks(plan, loaded.song, mute, solo);
  if (options.bars.first == 0 && !options.loop) return plan;
  PlanWindow window;
  window.loop = options.loop;
  window.repeats = repeats;
  window.to = plan.lengthBytes;
  const Grid& grid = loaded.song.grid;
  window.barBytes = BarStart(grid, 2) - BarStart(grid, 1);
  if (options.bars.first > 0) {
    // SelectTracks leaves lengthBytes alone, so muting a track that ends last doesn't shorten the
    // song.
    const int bars = SongBars(plan, grid);
    if (options.bars.first > bars) {
      throw SongError(SongMessage(loaded.song.file, 0,
                                  "bar " + std::to_string(options.bars.first) + " is past the end: the song has " +
                                      std::to_string(bars) + (bars == 1 ? " bar" : " bars")));
    }
    window.from = BarStart(grid, options.bars.first);
    // The end is where the bar after the last one starts: 5:8 runs from step 64 to step 128. A
    // last bar beyond the song is accepted as long as it stays on the time line.
    if (options.bars.last > 0) window.to = BarStart(grid, options.bars.last + 1);
    if (window.to > kMaxSongEnd) throw SongError(SongMessage(loaded.song.file, 0, kPastTheEnd));
  }
  if (window.loop && repeats == 0) {
    const size_t perLoop = WindowPlan(plan, window, loaded.song.file).requestCount;
    const int64_t span = window.to - window.from;
    // Takes the smallest of three limits: the fixed maximum, the time line less one span kept for
    // the last round's ring, and the request limit. With 300 requests a loop the last gives 200000
    // / 300 = 666. A loop of drums alone has 0 requests, hence the divisor of at least 1, and a
    // loop too long to repeat still plays once.
    window.repeats = static_cast<int>(std::clamp<int64_t>(
        std::min<int64_t>({kMaxPlayedLoops, (kMaxSongEnd - span) / span,
                           static_cast<int64_t>(kMaxLoopRequests / std::max<size_t>(perLoop, 1))}),
        1, kMaxPlayedLoops));
  }
  return WithRoomForLeadIn(WindowPlan(plan, window, loaded.song.file), loaded.song.file);
}

// Solo is applied first and mute second, so a track named in both is silent. The plan is already
// changed when the last check throws; ChosenPart passes its own copy.
void SelectTracks(SongPlan& plan, const Song& song, const std::vector<std::string>& mute,
                  const std::vector<std::string>& solo) {
  std::vector<bool> plays(plan.tracks.size(), solo.empty());
  for (const std::string& item : solo) plays[TrackOf(song, item)] = true;
  for (const std::string& item : mute) plays[TrackOf(song, item)] = false;
  plan.requestCount = 0;
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    // The list is emptied, not removed, so the tracks after it keep their index.
    if (!plays[t]) plan.tracks[t].clear();
    plan.requestCount += plan.tracks[t].size();
  }
  if (plan.requestCount == 0) {
    throw SongError(SongMessage(song.file, 0, "no track that plays is left after --mute and --solo"));
  }
}

// Entry kQueueDepth is the first one that doesn't fit in the queue. SongSession holds the play end
// at its start, and if that lies inside the start window, the clock can't begin to move and free a
// place for it.
bool NeedsLeadIn(const SongPlan& plan) {
  for (const std::vector<PlannedRequest>& list : plan.tracks) {
    if (list.size() > static_cast<size_t>(kQueueDepth) && list[kQueueDepth].start < kStartWindowBytes) return true;
  }
  return false;
}

// Requests, length and drums move together, so they stay in step. Starts are narrowed to 32 bits,
// so the caller must know that the shifted plan fits; WithRoomForLeadIn checks this for a chosen
// part.
void ShiftPlan(SongPlan& plan, int64_t bytes) {
  for (std::vector<PlannedRequest>& list : plan.tracks) {
    for (PlannedRequest& r : list) r.start = static_cast<int32_t>(r.start + bytes);
  }
  plan.lengthBytes += bytes;
  ShiftDrums(plan.drums, bytes);
}

}  // namespace qpz::tool
