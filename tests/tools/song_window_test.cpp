// The part of a song that render and play take (--bars, --loop) with the
// lead of silence a part gets when it starts too many samples at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song.h"
#include "song_load.h"
#include "song_plan.h"
#include "song_window.h"

namespace qpz::tool {
namespace {

// At 300 bpm a bar lasts 0.8 s; track 1 starts 30 samples from 6 s on,
// which the song's own start leaves alone but the first 6 s of a part from
// bar 5 (3.2 s) hold.
LoadedSong Crowded() {
  LoadedSong loaded;
  loaded.song = ParseSong(
      "tempo 300\nsample a a.wav\nplay a track 1 at 6s repeat 30 every 1step\n"
      "play a track 2 at 9990s length 7s\nlength 9998s\n",
      "w.song");
  loaded.plan = PlanSong(loaded.song, {{"/s/a.wav", 10 * kBytesPerSecond, false}});
  return loaded;
}

SongPlan Part(const LoadedSong& loaded, const std::string& bars) {
  PartOptions options;
  EXPECT_TRUE(ParseBarRange(bars, &options.bars));
  return ChosenPart(loaded, options);
}

// The song fuzz target checks this: with its lead of silence such a part went
// past the time line's end (9999 s), where the engine no longer starts a
// request.
TEST(SongWindow, APartThatNeedsALeadInMustStillFitTheTimeLine) {
  const LoadedSong loaded = Crowded();
  struct Case {
    const char* bars;
    bool fits;
    bool leadIn;
  };
  const Case cases[] = {
      {"5:12497", false, true},  // 3.2 s to 9997.6 s: 9994.4 s and the lead of 6 s
      {"5:12490", true, true},   // ends at 9992 s: with the lead 9994.8 s
      {"5:20", true, true},
      {"12490:12497", true, false},  // nothing crowds its start: no lead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bars);
    if (!c.fits) {
      EXPECT_THROW(Part(loaded, c.bars), SongError);
      continue;
    }
    SongPlan plan = Part(loaded, c.bars);
    EXPECT_EQ(NeedsLeadIn(plan), c.leadIn);
    if (c.leadIn) ShiftPlan(plan, kStartWindowBytes);
    EXPECT_LE(plan.lengthBytes, kMaxSongEnd);
    EXPECT_LE(PlanEnd(plan), kMaxSongEnd);
  }
  try {
    Part(loaded, "5:12497");
  } catch (const SongError& e) {
    EXPECT_NE(std::string(e.what()).find("9998 s"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qpz::tool
