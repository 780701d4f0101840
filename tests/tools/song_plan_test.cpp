// The planner: byte positions, cuts on a track, volumes, and the requests it
// refuses.
#include <gtest/gtest.h>

#include "song.h"
#include "song_plan.h"

namespace qpz::tool {
namespace {

// Two samples: "a" lasts 1 s of time line, "c" is a compressed one of 0.5 s.
SongPlan Plan(const std::string& body) {
  const Song song = ParseSong("sample a a.wav\nsample c c.qpz\n" + body, "p.song");
  // One entry for each sample line, in the same order; 176400 bytes are one second.
  std::vector<SampleInfo> infos = {{"/s/a.wav", 176400, false}, {"/s/c.qpz", 88200, true}};
  return PlanSong(song, infos);
}

// Accepted bodies give "(no error)", which some checks below expect as the right answer.
std::string ErrorOf(const std::string& body) {
  try {
    Plan(body);
  } catch (const SongError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SongPlan, LengthsComeFromTheSampleTheOffsetAndTheNextStartOnTheTrack) {
  const SongPlan p = Plan(
      "track 2 volume 0.5\n"
      "play a track 1 at 0s\n"                           // cut by the next one at 0.25 s
      "play a track 1 at 250ms offset 0.5s\n"            // 0.5 s left of the sample
      "play c track 2 at 1:1 length 1step volume 2\n"    // compressed: half volume
      "play a track 3 at 2s length 10s pan 0.5\n");      // no longer than the sample
  ASSERT_EQ(p.tracks.size(), 32u);
  ASSERT_EQ(p.tracks[0].size(), 2u);
  EXPECT_EQ(p.tracks[0][0].start, 0);
  // The sample has a full second, but the next start on this track is at 44100 bytes.
  EXPECT_EQ(p.tracks[0][0].length, 44100);
  // 256 stands for a factor of 1.
  EXPECT_EQ(p.tracks[0][0].volume, 256);
  EXPECT_EQ(p.tracks[0][1].start, 44100);
  EXPECT_EQ(p.tracks[0][1].offset, 88200);
  EXPECT_EQ(p.tracks[0][1].length, 88200);
  ASSERT_EQ(p.tracks[1].size(), 1u);
  EXPECT_EQ(p.tracks[1][0].file, "/s/c.qpz");
  EXPECT_EQ(p.tracks[1][0].length, 18900);
  EXPECT_EQ(p.tracks[1][0].volume, 128);  // 2 x 0.5 (track) at the compressed level
  ASSERT_EQ(p.tracks[2].size(), 1u);
  EXPECT_EQ(p.tracks[2][0].length, 176400);
  ASSERT_EQ(p.pans.size(), 1u);
  // Track 3 is index 2. Tracks 1 and 2 play too but stay at the centre, and they get no entry.
  EXPECT_EQ(p.pans[0], std::make_pair(2, 192));
  // The song ends with its last sound: a start at 2 s plus the one second the sample lasts,
  // although 10 s were asked for.
  EXPECT_EQ(p.lengthBytes, 2 * 176400 + 176400);
  EXPECT_EQ(p.requestCount, 4u);
}

TEST(SongPlan, TheSongLengthCutsAndDropsRequests) {
  const SongPlan p = Plan("length 1s\nplay a track 1 at 0.5s\nplay a track 2 at 1s\nplay a track 3 at 2s\n");
  EXPECT_EQ(p.lengthBytes, 176400);
  ASSERT_EQ(p.tracks[0].size(), 1u);
  EXPECT_EQ(p.tracks[0][0].length, 88200);
  // A start exactly at the end of the song is dropped as well, and dropped requests are not
  // counted.
  EXPECT_TRUE(p.tracks[1].empty());
  EXPECT_TRUE(p.tracks[2].empty());
  EXPECT_EQ(p.requestCount, 1u);
}

TEST(SongPlan, RequestsOfATrackPlayInTimeOrderWhateverTheLineOrder) {
  const SongPlan p = Plan("play a track 1 at 2s\nplay a track 1 at 1s\n");
  ASSERT_EQ(p.tracks[0].size(), 2u);
  EXPECT_EQ(p.tracks[0][0].start, 176400);
  EXPECT_EQ(p.tracks[0][0].line, 4);
  EXPECT_EQ(p.tracks[0][1].start, 352800);
}

TEST(SongPlan, RefusedRequests) {
  // An offset equal to the sample's length is refused too, as nothing would be left to play.
  EXPECT_EQ(ErrorOf("play a track 1 at 0s offset 1s\n"),
            "p.song:3: the offset 1.000 s is past the end of sample 'a', which lasts 1.000 s");
  EXPECT_EQ(ErrorOf("play a track 1 at 0s length 0s\n"), "p.song:3: the length is 0");
  EXPECT_EQ(ErrorOf("play a track 4 at 1s\nplay c track 4 at 1s\n"),
            "p.song:4: track 4 already starts a sample at this time (line 3); a track plays one sample at a time, "
            "so use another track");
  // The 29th start is at 28 * 0.2 = 5.6 s, inside the first 6 s. At every 0.25 s it is at 7 s, and
  // fewer than 28 starts fall in that time.
  EXPECT_EQ(ErrorOf("play c track 1 at 0s repeat 29 every 0.2s\n"),
            "p.song:3: track 1 starts more than 28 samples in the first 6 s, more than the engine can queue before "
            "it starts playing; spread them over two tracks");
  EXPECT_EQ(ErrorOf("play c track 1 at 0s repeat 29 every 0.25s\n"), "(no error)");
  // Only the sample's length tells that these end past 9998 s.
  EXPECT_EQ(ErrorOf("play a track 1 at 1s\nplay a track 2 at 9997.5s\nplay c track 3 at 9997s\n"),
            "p.song:4: this request reaches past 9998 s, the longest song qpz plays");
  EXPECT_EQ(ErrorOf("play a track 2 at 9997s\n"), "(no error)");
  EXPECT_EQ(ErrorOf("length 2s\nplay a track 2 at 1s\n"), "(no error)");
  // The only start falls on the end of the song, and the message names the length line, not the
  // play line.
  EXPECT_EQ(ErrorOf("length 1s\nplay a track 2 at 1s\n"),
            "p.song:3: nothing starts before the end of the song (length 1.000 s), so there is nothing to play");
}

}  // namespace
}  // namespace qpz::tool
