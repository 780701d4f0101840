// The song parser: valid songs and what they mean, invalid songs and the
// exact messages they give.
#include <gtest/gtest.h>

#include <cmath>

#include "song.h"
#include "support/tool_run.h"

namespace qpz::tool {
namespace {

const char* const kHead = "sample kick drums/kick.wav\n";

// The path is also an input: its folder is put before relative sample paths, and it opens each
// error message.
Song Parse(const std::string& text) { return ParseSong(text, "songs/a.song"); }

// Returns a text no expected message equals when the song is accepted, so a missing refusal shows
// up as a plain mismatch.
std::string ErrorOf(const std::string& text) {
  try {
    Parse(text);
  } catch (const SongError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SongParser, MinimalSongUsesProfileZeroAndResolvesPathsBesideTheSong) {
  const Song s = Parse(std::string(kHead) + "play kick track 1 at 1:1\n");
  EXPECT_EQ(s.profile, 0);
  EXPECT_EQ(s.grid.tracks, 32);
  ASSERT_EQ(s.samples.size(), 1u);
  EXPECT_EQ(qpz::test::ForwardSlashes(s.samples[0].path), "songs/drums/kick.wav");
  EXPECT_EQ(s.samples[0].written, "drums/kick.wav");
  ASSERT_EQ(s.requests.size(), 1u);
  // Tracks are written from 1 but stored from 0, so track 1 is index 0.
  EXPECT_EQ(s.requests[0].track, 0);
  EXPECT_EQ(TimeBytes(s.requests[0].at, s.grid), 0);
  EXPECT_FALSE(s.requests[0].hasLength);
  EXPECT_EQ(s.tracks.size(), 32u);
}

struct PositionCase {
  // The whole opening line of the song, either a profile or a tempo statement.
  const char* profile;
  const char* at;
  // Counted at 4 bytes a frame and 44100 frames a second, so one second is 176400.
  int64_t bytes;
};

TEST(SongParser, PositionsOnTheGridOfEachProfileAndInSeconds) {
  // BAR:STEP counts from 1 with 16 steps a bar, while a time with a unit counts from 0, so "2:1"
  // and "1bar" are the same place. In profile 0 a step is 4725 frames, or 18900 bytes, and a bar
  // is 16 * 18900 = 302400. At tempo 120 a step is 5512.5 frames: "1:2" rounds to 5513 frames
  // (22052 bytes), yet "3:1" is exactly 32 * 5512.5 = 176400 frames.
  const PositionCase cases[] = {
      {"profile 0", "2:1", 302400},          {"profile 0", "1:2", 18900},
      {"profile 10", "2:1", 470400},         {"profile 40", "1:5", 84672},
      {"tempo 140 tracks 48", "3:1", 604800}, {"tempo 90", "1:3", 58800},
      {"profile 0", "1.5s", 264600},         {"profile 0", "250ms", 44100},
      {"profile 0", "2beats", 151200},       {"profile 0", "0.5bar", 151200},
      {"profile 40", "3steps", 63504},       {"profile 0", "1bar", 302400},
      // Tempos no profile has: a step is 661500 / BPM frames, rounded to a
      // whole frame only where a position lands.
      {"tempo 100", "2:1", 423360},          {"tempo 92.5", "1:2", 28604},
      {"tempo 120", "3:1", 705600},          {"tempo 120", "1:2", 22052},
      {"tempo 40", "2:1", 1058400},          {"tempo 300", "1beat", 35280},
      {"tempo 100 tracks 48", "1:5", 105840}, {"tempo 125", "1:5", 84672},
  };
  for (const PositionCase& c : cases) {
    const Song s = Parse(std::string(c.profile) + "\n" + kHead + "play kick track 1 at " + c.at + "\n");
    EXPECT_EQ(TimeBytes(s.requests[0].at, s.grid), c.bytes) << c.profile << " at " << c.at;
  }
}

TEST(SongParser, AnyTempoKeepsTheProfileOfItsTrackCount) {
  struct Case {
    const char* line;
    int profile;
    int tracks;
    bool freeTempo;
  };
  // A tempo is free when no profile with that track count has it. 125 matches profile 40 with 48
  // tracks, but with 32 tracks it is free and takes profile 0. Free tempos with 48 tracks take
  // profile 20.
  const Case cases[] = {
      {"tempo 140", 0, 32, false},     {"tempo 90 tracks 48", 80, 48, false}, {"tempo 125 tracks 48", 40, 48, false},
      {"tempo 125", 0, 32, true},      {"tempo 97.25", 0, 32, true},          {"tempo 97.25 tracks 48", 20, 48, true},
  };
  for (const Case& c : cases) {
    const Song s = Parse(std::string(c.line) + "\n" + kHead + "play kick track 1 at 0s\n");
    EXPECT_EQ(s.profile, c.profile) << c.line;
    EXPECT_EQ(s.grid.tracks, c.tracks) << c.line;
    EXPECT_EQ(s.grid.freeTempo, c.freeTempo) << c.line;
  }
  // Repeats add up on the song's grid without drifting: the 64th beat at
  // 97.25 bpm starts where 63 beats end, however many there are.
  const Song s = Parse(std::string("tempo 97.25\n") + kHead + "play kick track 1 at 1:1 repeat 64 every 1beat\n");
  // The exact start is 252 steps of about 6802.057 frames, which rounds to 1714118 frames.
  // Rounding every step first would give 252 * 6802 = 1714104, 14 frames early.
  EXPECT_EQ(TimeBytes(s.requests[63].at, s.grid), std::llround(63 * 4 * 661500.0 / 97.25) * 4);
}

TEST(SongParser, ProfileMayFollowThePlayLines) {
  // Track 40 exists only with 48 tracks, so neither the track range nor the position can be
  // settled until the whole text is read. The bar is 16 steps of 5292 frames, or 338688 bytes.
  const Song s = Parse(std::string(kHead) + "play kick track 40 at 2:1\nprofile 40\n");
  EXPECT_EQ(s.grid.tracks, 48);
  EXPECT_EQ(TimeBytes(s.requests[0].at, s.grid), 338688);
}

TEST(SongParser, RequestFieldsRepeatAndTrackLines) {
  const Song s = Parse(std::string(kHead) +
                       "track 3 name drums pan left volume 0.5   # a comment\n"
                       "play kick track 3 at 1:1 length 2steps offset 10ms volume -6dB repeat 3 every 1beat\n"
                       "play kick track 4 at 1:1 pan 0.5\n");
  // The repeat becomes three separate requests that share length, offset and volume; the second
  // play line adds the fourth.
  ASSERT_EQ(s.requests.size(), 4u);
  for (int k = 0; k < 3; ++k) {
    const SongRequest& r = s.requests[k];
    EXPECT_EQ(r.track, 2);
    // A beat is four steps: 4 * 18900 = 75600 bytes.
    EXPECT_EQ(TimeBytes(r.at, s.grid), k * 75600);
    EXPECT_TRUE(r.hasLength);
    EXPECT_EQ(TimeBytes(r.length, s.grid), 37800);
    EXPECT_EQ(TimeBytes(r.offset, s.grid), 1764);
    // -6 dB is 10^(-6/20), about 0.501. The track's own volume of 0.5 is kept apart and not
    // multiplied in here.
    EXPECT_NEAR(r.volume, 0.501187, 1e-6);
  }
  EXPECT_EQ(s.tracks[2].name, "drums");
  EXPECT_EQ(s.tracks[2].pan, 0);
  EXPECT_DOUBLE_EQ(s.tracks[2].volume, 0.5);
  // A pan on a play line is stored with the track, not with the request; a track without one stays
  // at the centre, 128.
  EXPECT_EQ(s.tracks[3].pan, 192);
  EXPECT_EQ(s.tracks[0].pan, 128);
}

TEST(SongParser, QuotedPathsKeepSpacesAndAbsolutePathsStay) {
  // Inside quotes a '#' belongs to the file name and does not start a comment.
  const Song s = Parse("sample pad \"my sounds/pad #1.wav\"\nsample abs /x/y.wav\nplay pad track 1 at 0s\n");
  EXPECT_EQ(qpz::test::ForwardSlashes(s.samples[0].path), "songs/my sounds/pad #1.wav");
  EXPECT_EQ(s.samples[1].path, "/x/y.wav");
}

// The values follow 128 + 128 * pan, so 0.25 gives 160; a pan of 1 would give 256 and is held at
// 255.
TEST(SongParser, PanValuesForTheEngine) {
  EXPECT_EQ(PanValue(-1), 0);
  EXPECT_EQ(PanValue(0), 128);
  EXPECT_EQ(PanValue(1), 255);
  EXPECT_EQ(PanValue(-0.5), 64);
  EXPECT_EQ(PanValue(0.25), 160);
}

struct ErrorCase {
  std::string text;
  std::string message;
};

TEST(SongParser, InvalidSongsNameTheFileTheLineAndTheProblem) {
  const std::string h = kHead;
  const ErrorCase cases[] = {
      {h, "songs/a.song: the song has no play lines, so there is nothing to play"},
      {"", "songs/a.song: the song has no play lines, so there is nothing to play"},
      {h + "play kik track 1 at 1:1\n", "songs/a.song:2: unknown sample 'kik' (define it with a 'sample' line first)"},
      {h + "play kick at 1:1\n", "songs/a.song:2: the play line has no 'track'"},
      {h + "play kick track 1\n", "songs/a.song:2: the play line has no 'at'"},
      {h + "play kick track 1 at\n", "songs/a.song:2: 'at' needs a value"},
      {h + "play kick track 0 at 1:1\n",
       "songs/a.song:2: bad track '0': tracks are numbered from 1 to 32 (48 with profiles 20, 40 and 80)"},
      {h + "play kick track 33 at 1:1\n", "songs/a.song:2: track 33 does not exist: profile 0 has 32 tracks"},
      {h + "play kick track 1 at 1:17\n",
       "songs/a.song:2: bad position '1:17': write BAR:STEP (bar from 1, step 1 to 16) or a time such as 12.5s or 8bars"},
      {h + "play kick track 1 at 0:1\n",
       "songs/a.song:2: bad position '0:1': write BAR:STEP (bar from 1, step 1 to 16) or a time such as 12.5s or 8bars"},
      {h + "play kick track 1 at 1:1 length 3\n",
       "songs/a.song:2: bad length '3': write a number with a unit: 2bars, 1beat, 4steps, 1.5s or 250ms"},
      {h + "play kick track 1 at 1:1 offset -1s\n",
       "songs/a.song:2: bad offset '-1s': write a number with a unit: 2bars, 1beat, 4steps, 1.5s or 250ms"},
      {h + "play kick track 1 at 1:1 volume 9\n",
       "songs/a.song:2: bad volume '9': write a factor from 0 to 8 (1 = as recorded) or a level such as -6dB"},
      {h + "play kick track 1 at 1:1 pan up\n",
       "songs/a.song:2: bad pan 'up': write left, right, centre or a number from -1 (left) to 1 (right)"},
      {h + "play kick track 1 at 1:1 at 2:1\n", "songs/a.song:2: 'at' is given twice"},
      {h + "play kick track 1 at 1:1 loud yes\n",
       "songs/a.song:2: unknown word 'loud' in a play line (expected track, at, length, offset, volume, pan, repeat "
       "or every)"},
      {h + "play kick track 1 at 1:1 repeat 4\n",
       "songs/a.song:2: 'repeat' needs 'every', for example 'repeat 8 every 1bar'"},
      {h + "play kick track 1 at 1:1 repeat 0 every 1bar\n",
       "songs/a.song:2: bad repeat '0': write how many times, from 1 to 10000"},
      {h + "track 2 pan left\nplay kick track 2 at 1:1 pan right\n",
       "songs/a.song:3: track 2 already has another pan (line 2); a track has one pan, so put this sample on a track "
       "of its own"},
      {h + "sample kick other.wav\n", "songs/a.song:2: sample 'kick' is defined twice (first on line 1)"},
      {"sample kick\n", "songs/a.song:1: write 'sample NAME FILE' (quote a file name that holds spaces), or 'sample NAME FILE "
       "left|right|mix'"},
      {"sample 9x a.wav\n", "songs/a.song:1: bad sample name '9x': use letters, digits, '_', '-' and '.'"},
      {"sample x \"a.wav\n", "songs/a.song:1: a quoted text is not closed"},
      {"profile 5\n", "songs/a.song:1: write 'profile CODE' with a code of 0, 10, 20, 40 or 80"},
      {"profile 0\ntempo 90\n", "songs/a.song:2: the tempo profile is given twice (first on line 1)"},
      {"tempo 39.9\n",
       "songs/a.song:1: tempo 39.9 is out of range: write a tempo from 40 to 300 beats per minute"},
      {"tempo 300.5\n",
       "songs/a.song:1: tempo 300.5 is out of range: write a tempo from 40 to 300 beats per minute"},
      {"tempo fast\n",
       "songs/a.song:1: write 'tempo BPM' or 'tempo BPM tracks 48' (BPM may have a fraction: 'tempo 92.5')"},
      {"tempo 1e2\n",
       "songs/a.song:1: write 'tempo BPM' or 'tempo BPM tracks 48' (BPM may have a fraction: 'tempo 92.5')"},
      {"tempo 100 tracks 40\n", "songs/a.song:1: songs have 32 or 48 tracks, not 40"},
      {"tempo 100\nprofile 20\n", "songs/a.song:2: the tempo profile is given twice (first on line 1)"},
      {"length 2bars\nlength 3bars\n", "songs/a.song:2: the song length is given twice"},
      {"\n\npattern 1\n", "songs/a.song:3: write 'pattern BARS DRUM STEPS', for example 'pattern 1-4 kick x...x...x...x...'"},
      {"effect echo\n", "songs/a.song:1: 'effect' is reserved for the effects, which songs cannot use yet"},
      {"RIFF$\x01WAVEfmt\n",
       "songs/a.song:1: unknown statement 'RIFF$\\x01WAVEfmt' (expected profile, tempo, length, sample, track, "
       "play, mute, solo, drum, pattern, song, fill or drums)"},
      {h + "play kick track 1 at 10000s\n",
       "songs/a.song:2: this request reaches past 9998 s, the longest song qpz plays"},
      {h + "track 1 colour red\n",
       "songs/a.song:2: unknown word 'colour' in a track line (expected name, pan or volume)"},
  };
  // The whole message is compared, so any change of wording in the parser must be made here too.
  for (const ErrorCase& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

TEST(SongParser, LoadSongReportsMissingFilesAndFolders) {
  try {
    LoadSong("/nonexistent/x.song");
    // Reached only when nothing was thrown; FAIL returns from the test and is not caught below.
    FAIL();
  } catch (const SongError& e) {
    EXPECT_STREQ(e.what(), "/nonexistent/x.song: no such file");
  }
  try {
    // Relies on /tmp being an existing folder on the machine that runs the test.
    LoadSong("/tmp");
    FAIL();
  } catch (const SongError& e) {
    EXPECT_STREQ(e.what(), "/tmp: is a folder, not a song file");
  }
}

}  // namespace
}  // namespace qpz::tool
