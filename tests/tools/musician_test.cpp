// qpz as a musician uses it, through the command line: songs at any tempo,
// parts and loops of songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "interrupt_script.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

#ifdef QPZ_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

namespace fs = std::filesystem;
using qpz::test::RunQpz;
using qpz::test::ToolRun;

// The characters go into the file as they stand, with no terminator and no line-end translation,
// so a test controls each byte of a song or script, down to the missing newline of a last line.
void WriteText(const std::string& path, const std::string& text) {
  qpz::test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The counterpart of WriteText. The string is built from the byte range, not from a C string, so
// zero bytes in a file are kept and count in a comparison.
std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = qpz::test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Renders are megabytes each: a test that made many removes its folder.
void RemoveDir(const std::string& dir) {
  // The error_code overload reports a failed deletion in `ec` instead of throwing. It is dropped
  // on purpose: a folder that cannot be removed should not fail a test that has passed. A test
  // that stops early at an ASSERT does not get here and leaves its folder behind.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Frames (left, right interleaved) of a rendered mix.
std::vector<int16_t> Mix(const std::string& path) { return qpz::test::ReadWavSamples16(path); }

// The first frame at or after `from` whose left sample is not silent, -1 if none.
long FirstSound(const std::vector<int16_t>& mix, long from) {
  // Frame n has its left sample at index 2n, so stepping by two from 2 * from looks at left
  // samples alone: a sound panned hard right goes unseen. A start past the end skips the loop and
  // gives -1.
  for (size_t i = static_cast<size_t>(from) * 2; i < mix.size(); i += 2) {
    if (mix[i] != 0) return static_cast<long>(i / 2);
  }
  return -1;
}

// Two clicks are placed by bar and step, and their first frames are compared with the frame worked
// out from the tempo alone. Each tempo must hit the exact frame, with no tolerance.
TEST(QpzTempo, BarsAndBeatsFollowAnyTempo) {
  const std::string dir = qpz::test::TempDir("tempo-any");
  qpz::test::WriteWav(dir + "click.wav", 44100, 1, 16, std::vector<int16_t>(200, 10000));
  struct Case {
    const char* tempo;
    double bpm;
  };
  // 40 and 300 are the ends of the range that the error messages below give. The line with 'tracks
  // 48' shows that the track count can follow a fractional tempo without moving the clicks.
  const Case cases[] = {{"tempo 40", 40}, {"tempo 92.5", 92.5}, {"tempo 140", 140},
                        {"tempo 123.4 tracks 48", 123.4}, {"tempo 300", 300}};
  for (const Case& c : cases) {
    // Clicks on the second beat of bar 1 and on the first of bar 3.
    WriteText(dir + "t.song", std::string(c.tempo) +
                                  "\nsample c click.wav\nplay c track 1 at 1:5\nplay c track 2 at 3:1\n");
    const ToolRun r = RunQpz("render t.song -o t.wav", dir, "QPZ_AUDIO=null");
    ASSERT_EQ(r.status, 0) << c.tempo << ": " << r.err;
    // Frames in one step, four steps to a beat. The rounding comes after the multiplication, so
    // errors do not add up: at 92.5 bpm a step is 7151.35 frames and 32 steps round to 228843,
    // where 32 rounded steps would give 228832, 11 frames early.
    const double step = 44100.0 * 60 / (4 * c.bpm);
    const std::vector<int16_t> mix = Mix(dir + "t.wav");
    const long beat = std::lround(4 * step), bar3 = std::lround(32 * step);
    EXPECT_EQ(FirstSound(mix, 0), beat) << c.tempo;
    // The search resumes 200 frames after the first click starts, which is the click's whole
    // length. Starting any earlier would find the first click again instead of the one in bar 3.
    EXPECT_EQ(FirstSound(mix, beat + 200), bar3) << c.tempo;
    // The second click also ends the song, so the file must stop with its 200th frame: no padding
    // to a full bar and no cut tail.
    EXPECT_EQ(mix.size() / 2, static_cast<size_t>(bar3 + 200)) << c.tempo;
  }
}

TEST(QpzTempo, TempoErrorsNameTheLine) {
  const std::string dir = qpz::test::TempDir("tempo-errors");
  qpz::test::WriteWav(dir + "click.wav", 44100, 1, 16, std::vector<int16_t>(200, 10000));
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"tempo 30", "qpz: t.song:2: tempo 30 is out of range: write a tempo from 40 to 300 beats per minute\n"},
      {"tempo 1000", "qpz: t.song:2: tempo 1000 is out of range: write a tempo from 40 to 300 beats per minute\n"},
      {"tempo -120", "qpz: t.song:2: tempo -120 is out of range: write a tempo from 40 to 300 beats per minute\n"},
      {"tempo 120bpm",
       "qpz: t.song:2: write 'tempo BPM' or 'tempo BPM tracks 48' (BPM may have a fraction: 'tempo 92.5')\n"},
      {"tempo 120 tracks 64", "qpz: t.song:2: songs have 32 or 48 tracks, not 64\n"},
  };
  for (const Case& c : cases) {
    WriteText(dir + "t.song", std::string("sample c click.wav\n") + c.line + "\nplay c track 1 at 1:5\n");
    const ToolRun r = RunQpz("render t.song -o t.wav", dir, "QPZ_AUDIO=null");
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, c.message) << c.line;
    // The folder is shared by the cases and none of them may create t.wav, so the check needs no
    // clean-up between them. A later case would also fail over a file that an earlier one left.
    EXPECT_FALSE(fs::exists(dir + "t.wav")) << c.line;
  }
}

// A sound of `frames` frames that differs from sample to sample.
std::vector<int16_t> Sound(size_t frames, uint32_t seed) { return qpz::test::Noise(frames, seed, 2000); }

// At 140 bpm a bar is 75600 frames, a step 4725.
constexpr long kBar = 75600;

// A song of three bars and a bit on four tracks: a pad from bar 1 that rings
// into bar 2, hits on tracks 1 and 2 in bars 2 and 3, and a last hit that
// rings half a bar past the end of bar 3.
void WriteArrangement(const std::string& dir) {
  // One and a half bars, 113400 frames: started at 1:1, the pad still sounds through the first
  // half of bar 2. That makes it the sound that tells a part of the song from a loop of it.
  qpz::test::WriteWav(dir + "pad.wav", 44100, 1, 16, Sound(kBar + kBar / 2, 1));
  // Shorter than a beat (9000 of 18900 frames), so repeated hits do not overlap, and the last
  // ones, on the fourth beat of bar 3, are over before the bar ends.
  qpz::test::WriteWav(dir + "hit.wav", 44100, 1, 16, Sound(9000, 2));
  // 42525 frames from 3:9, the middle of bar 3, end at frame 231525: one step of 4725 frames into
  // bar 4. The tests rely on this for the wrapped tail, the length of 5.25 s and the count of four
  // bars.
  qpz::test::WriteWav(dir + "long.wav", 44100, 1, 16, Sound(kBar / 2 + 4725, 3));
  // The requests add up to 14, a number the tests expect in reports: 1 pad, 8 kicks, 4 snares and
  // 1 long. Track 4 is left without a name on purpose, so that its stem is called track04.wav.
  // Changing a line here changes expected values in many tests.
  WriteText(dir + "a.song",
            "profile 0\nsample pad pad.wav\nsample hit hit.wav\nsample long long.wav\n"
            "track 1 name kick\ntrack 2 name snare pan -0.5\ntrack 3 name pad pan right\n"
            "play pad  track 3 at 1:1\n"
            "play hit  track 1 at 2:1 repeat 8 every 1beat\n"
            "play hit  track 2 at 2:5 repeat 4 every 2beats volume 0.7\n"
            "play long track 4 at 3:9\n");
}

// Takes a half-open range in frames and copies both channels. Nothing is clamped: `to` must not
// exceed mix.size() / 2, which callers check first where the length is in doubt.
std::vector<int16_t> Frames(const std::vector<int16_t>& mix, long from, long to) {
  return std::vector<int16_t>(mix.begin() + from * 2, mix.begin() + to * 2);
}

// Each part is compared sample for sample with a slice of the full render. For '2:2' that is
// frames 75600 to 151200, so a sound that began before the part has to be in it at the right point
// of its course, not restarted or left out.
TEST(QpzParts, BarsRenderThePartOfTheSongAsItSoundsThere) {
  const std::string dir = qpz::test::TempDir("parts-bars");
  WriteArrangement(dir);
  ASSERT_EQ(RunQpz("render a.song -o full.wav", dir).status, 0);
  const std::vector<int16_t> full = Mix(dir + "full.wav");
  struct Case {
    const char* bars;
    long from, to;  // bars from 1, the first included, the second not
  };
  const Case cases[] = {{"2:2", 2, 3}, {"1:2", 1, 3}, {"3", 3, 4}, {"2:3", 2, 4}};
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(std::string("render a.song -o part.wav --bars ") + c.bars, dir);
    ASSERT_EQ(r.status, 0) << c.bars << ": " << r.err;
    // The pad of bar 1 rings on in bar 2, and the file ends with the bar.
    EXPECT_EQ(Mix(dir + "part.wav"), Frames(full, (c.from - 1) * kBar, (c.to - 1) * kBar)) << c.bars;
  }
}

// The expected loop is built by hand from a longer render: the two bars as they are, plus the
// frames after them added onto the start. The pad is muted in that render because its ring into
// bar 2 comes from before the loop.
TEST(QpzParts, ALoopMixesWhatRingsPastItsEndOntoItsStart) {
  const std::string dir = qpz::test::TempDir("parts-loop");
  WriteArrangement(dir);
  // Bars 2 to 4 without the pad: the two loop bars and what rings past them.
  ASSERT_EQ(RunQpz("render a.song -o plain.wav --bars 2:4 --mute pad", dir).status, 0);
  const ToolRun r = RunQpz("render a.song -o loop.wav --bars 2:3 --loop", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // 13 requests are the song's 14 without the pad, which starts before bar 2. Two bars are 151200
  // frames, 3.43 s, shown as 0:03.4; the wrapped tail must not add to the length.
  EXPECT_EQ(r.err, "qpz: done: loop.wav (0:03.4, 13 requests, 0 clipped samples)\n");
  const std::vector<int16_t> plain = Mix(dir + "plain.wav"), loop = Mix(dir + "loop.wav");
  ASSERT_EQ(loop.size(), static_cast<size_t>(2 * kBar * 2));
  // The wrapped tail equals the mix past the end; the pad that rings in
  // from bar 1 is not part of the loop.
  std::vector<int16_t> expected = Frames(plain, 0, 2 * kBar);
  const long tail = 4725;  // the last sample rings one step into bar 4
  // `plain` starts at bar 2, so its sample 4 * kBar is frame 2 * kBar, the first of bar 4. The
  // loop runs over 2 * tail values because each of the 4725 frames has two channels.
  for (long i = 0; i < 2 * tail; ++i) expected[i] = static_cast<int16_t>(expected[i] + plain[4 * kBar + i]);
  EXPECT_EQ(loop, expected);
  // The last sample flows into the first: played twice in a row, the loop
  // sounds like the song with that sample ringing on.
  EXPECT_NE(loop[0], plain[0]);
  // A song ends where its last sound ends, so a loop of the whole song has
  // nothing to wrap; with a length of three bars, the last step wraps.
  ASSERT_EQ(RunQpz("render a.song -o whole.wav", dir).status, 0);
  ASSERT_EQ(RunQpz("render a.song -o wholeloop.wav --loop", dir).status, 0);
  EXPECT_EQ(Mix(dir + "wholeloop.wav"), Mix(dir + "whole.wav"));
  // The length line goes in front of the unchanged song. It sets the end to bar 3 although the
  // last sound runs a step further, which gives a loop of the whole song something to wrap.
  WriteText(dir + "b.song", "length 3bars\n" + ReadText(dir + "a.song"));
  ASSERT_EQ(RunQpz("render b.song -o bloop.wav --loop", dir).status, 0);
  const std::vector<int16_t> bloop = Mix(dir + "bloop.wav"), whole = Mix(dir + "whole.wav");
  ASSERT_EQ(bloop.size(), static_cast<size_t>(3 * kBar * 2));
  // Here `whole` starts at bar 1, so the tail after three bars begins at sample 6 * kBar. The
  // values are added onto the first step of bar 1, where the pad is already playing.
  for (long i = 0; i < 2 * tail; ++i) {
    ASSERT_EQ(bloop[i], static_cast<int16_t>(whole[i] + whole[6 * kBar + i])) << i;
  }
  RemoveDir(dir);
}

// The stems are added up and must equal the mix exactly, so any choice of tracks or bars has to
// act on the mix and on the stems alike. The list on stdout is compared as well, which fixes the
// names and the order: the mix first, then the stems by track number.
TEST(QpzParts, StemsSumToTheMixAndTracksCanBeChosen) {
  const std::string dir = qpz::test::TempDir("parts-stems");
  WriteArrangement(dir);
  struct Case {
    const char* options;
    std::vector<std::string> stems;
  };
  // The loop of bars 2 and 3 has no pad stem, since the pad starts in bar 1. Names and numbers may
  // be mixed in a list, repeated --solo options add up, and --mute wins over --solo: kick is track
  // 1, so soloing kick and snare while muting 1 leaves the snare.
  const Case cases[] = {
      {"", {"track01-kick.wav", "track02-snare.wav", "track03-pad.wav", "track04.wav"}},
      {" --bars 2:3 --loop", {"track01-kick.wav", "track02-snare.wav", "track04.wav"}},
      {" --mute pad,4", {"track01-kick.wav", "track02-snare.wav"}},
      {" --solo 2 --solo pad", {"track02-snare.wav", "track03-pad.wav"}},
      {" --solo kick,snare --mute 1", {"track02-snare.wav"}},
  };
  for (const Case& c : cases) {
    // Without this, a stem left by the case before could be read in place of one that this case
    // failed to write. On the first round the folder does not exist, which remove_all accepts.
    fs::remove_all(dir + "stems");
    const ToolRun r = RunQpz(std::string("render a.song -o mix.wav --stems stems") + c.options, dir);
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
    std::string listed = "mix.wav\n";
    for (const std::string& s : c.stems) listed += "stems/" + s + "\n";
    EXPECT_EQ(qpz::test::ForwardSlashes(r.out), listed) << c.options;
    const std::vector<int16_t> mix = Mix(dir + "mix.wav");
    // 32 bits wide, so that adding several 16-bit stems cannot wrap and hide a difference. The mix
    // is widened to the same type for the comparison.
    std::vector<int32_t> sum(mix.size(), 0);
    for (const std::string& s : c.stems) {
      const std::vector<int16_t> stem = Mix(dir + "stems/" + s);
      ASSERT_EQ(stem.size(), mix.size()) << c.options << " " << s;
      for (size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i];
    }
    EXPECT_EQ(std::vector<int32_t>(mix.begin(), mix.end()), sum) << c.options;
  }
}

// Frames of `mix` that are not silent.
long Sounding(const std::vector<int16_t>& mix, long from, long to) {
  // A frame counts once if either channel is not zero, and `to` is not included. The range is not
  // checked against the mix, so callers must know that it is long enough.
  long n = 0;
  for (long i = from; i < to; ++i) n += mix[2 * i] != 0 || mix[2 * i + 1] != 0;
  return n;
}

// What the sound device hears comes in real time, and a busy machine may
// leave gaps of silence in it, so it is compared with the render only where
// it starts.
TEST(QpzParts, PlayFromABarAndPlayALoopUntilStopped) {
  QPZ_NEEDS_POSIX("signals sent to qpz (a shell script, timeout -s)");
  const std::string dir = qpz::test::TempDir("parts-play");
  WriteArrangement(dir);
  // From bar 3 the song lasts 1.8 s, and it sounds as the render from bar 3.
  ASSERT_EQ(RunQpz("render a.song -o from3.wav --from 3", dir).status, 0);
  const ToolRun from = RunQpz("play --audio wav:heard.wav a.song --from 3", dir);
  ASSERT_EQ(from.status, 0) << from.err;
  // From bar 3 to the end of the song are 231525 - 151200 = 80325 frames, or 1.82 s.
  EXPECT_EQ(from.err, "qpz: played 0:01.8\n");
  const std::vector<int16_t> rendered = Mix(dir + "from3.wav"), heard = Mix(dir + "heard.wav");
  // The recording may open with silence, so its first sounding frame is lined up with frame 0 of
  // the render. That works because bar 3 opens with a hit: the fifth kick falls exactly on 3:1.
  const long start = FirstSound(heard, 0);
  ASSERT_GE(start, 0);
  // Frames does not check its range, so this must stop the test before the slice when too little
  // was recorded.
  ASSERT_GE(heard.size(), static_cast<size_t>(start + 2000) * 2);
  EXPECT_EQ(Frames(heard, start, start + 2000), Frames(rendered, 0, 2000));

  // A loop of bars 2 and 3 goes round until Ctrl-C: it is still playing in
  // its third round, which a part of two bars would not be.
  const ToolRun part = RunQpz("play --audio wav:part.wav a.song --bars 2:3", dir);
  EXPECT_EQ(part.err, "qpz: played 0:03.4\n");
  ASSERT_EQ(RunQpz("render a.song -o loop.wav --bars 2:3 --loop", dir).status, 0);
  const std::vector<int16_t> loop = Mix(dir + "loop.wav");
  WriteText(dir + "stop.sh", qpz::test::kInterruptScript);
  // In the script's unit, 378000 frames of 4 bytes are 1476 kB. The stop depends on the size of
  // the file and not on a clock, so a slow machine takes longer but still records the rounds that
  // the checks below read.
  const long heardFrames = 5 * kBar;  // two and a half rounds
  const ToolRun looped = RunQpz("play --audio wav:looped.wav a.song --bars 2:3 --loop", dir,
                                "WATCH=looped.wav SIG=INT SIZE=" + std::to_string(heardFrames * 4 / 1024) +
                                    " sh stop.sh");
  ASSERT_EQ(looped.status, 0) << looped.err;
  // rfind with position 0 can match at the very start and nowhere else, so this means 'begins
  // with'. The time that follows depends on when the signal arrived and is not compared.
  EXPECT_EQ(looped.err.rfind("qpz: stopped at ", 0), 0u) << looped.err;
  const std::vector<int16_t> again = Mix(dir + "looped.wav");
  ASSERT_GE(again.size(), static_cast<size_t>(heardFrames) * 2);
  const long round = static_cast<long>(loop.size() / 2);
  // Looks at the second round, which playing the part once would not have reached. More than half
  // of the sounding frames is enough, to allow for gaps on a busy machine. The size check above
  // covers the range: two rounds are 302400 frames of at least 378000.
  EXPECT_GT(Sounding(again, round, 2 * round), Sounding(loop, 0, round) / 2);
  RemoveDir(dir);
}

// Keeps two kinds of failure apart by exit status: 1 for options that are wrong in themselves,
// with a pointer to the help, and 2 for options that are well formed but do not fit this song.
TEST(QpzParts, PartsThatCannotBeMadeSayWhy) {
  const std::string dir = qpz::test::TempDir("parts-errors");
  WriteArrangement(dir);
  struct Case {
    const char* options;
    int status;
    const char* message;
  };
  const char* const badBars =
      "write A:B with bars from 1 and B not before A, for example '--bars 5:8' (or one bar: '--bars 5')\nTry 'qpz "
      "render --help'.\n";
  // The status 2 cases depend on the arrangement. It has 4 bars because the last sound rings one
  // step into bar 4; pad is track 3, so soloing the one and muting the other leaves nothing; and
  // track 4 first plays in bar 3, so bar 1 has nothing of it.
  const Case cases[] = {
      {"--bars 3:2", 1, badBars},
      {"--bars 0:2", 1, badBars},
      {"--bars two", 1, badBars},
      {"--bars", 1, "qpz render: '--bars' needs a value\nTry 'qpz render --help'.\n"},
      {"--mute 1,,2", 1, "qpz render: '--mute' takes tracks separated by commas, not '1,,2'\nTry 'qpz render --help'.\n"},
      {"--bars 9:12", 2, "qpz: a.song: bar 9 is past the end: the song has 4 bars\n"},
      {"--mute 33", 2, "qpz: a.song: there is no track 33 (the song has 32 tracks)\n"},
      {"--solo bass", 2, "qpz: a.song: no track is named 'bass' (name tracks with 'track N name TEXT')\n"},
      {"--solo pad --mute 3", 2, "qpz: a.song: no track that plays is left after --mute and --solo\n"},
      {"--bars 1 --solo 4", 2, "qpz: a.song: nothing plays in the part of the song asked for\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(std::string("render a.song -o out.wav ") + c.options, dir);
    EXPECT_EQ(r.status, c.status) << c.options;
    // The bad-bars messages share their ending, and the value is put in here: substr(7) drops
    // '--bars ' and turns '--bars 3:2' into '3:2'. The bare '--bars' is just 6 characters, for
    // which substr(7) would throw; its message starts with 'qpz render', so that branch is not
    // taken.
    const std::string err = c.status == 1 && std::string(c.message).rfind("qpz render", 0) != 0
                                ? "qpz render: bad bars '" + std::string(c.options).substr(7) + "': " + c.message
                                : std::string(c.message);
    EXPECT_EQ(r.err, err) << c.options;
    EXPECT_FALSE(fs::exists(dir + "out.wav")) << c.options;
  }
}

}  // namespace

namespace {

// The first steps of a new user, as the README has them: the overview, the
// render options, an example song, its sounds, a render and a loop.
TEST(QpzFirstSteps, FromTheHelpToARenderedLoop) {
  // The steps build on each other in one folder: the song is tried without its sounds, the sounds
  // are made, and then the same command succeeds. Their order cannot be changed.
  const std::string dir = qpz::test::TempDir("first-steps");
  const ToolRun help = RunQpz("--help", dir);
  ASSERT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  render "), std::string::npos);
  const ToolRun renderHelp = RunQpz("render --help", dir);
  EXPECT_NE(renderHelp.out.find("--loop"), std::string::npos);
  // An example song copied away from its sounds says how to make them.
  fs::copy_file(std::string(QPZ_SOURCE_DIR) + "/examples/first.song", dir + "first.song");
  const ToolRun lost = RunQpz("render first.song -o first.wav", dir, "QPZ_AUDIO=null");
  EXPECT_EQ(lost.status, 2);
  EXPECT_EQ(lost.err,
            "qpz: first.song:6: sample 'kick': sounds/kick.wav: cannot open it: no such file; it is one of the demo's "
            "sounds, which 'qpz demo --sounds sounds' makes (building qpz makes them for examples/)\n");
  const ToolRun sounds = RunQpz("demo --sounds sounds", dir);
  ASSERT_EQ(sounds.status, 0) << sounds.err;
  EXPECT_EQ(sounds.out, "sounds: sounds\n");
  const ToolRun first = RunQpz("render first.song -o first.wav", dir, "QPZ_AUDIO=null");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "qpz: done: first.wav (0:06.8, 43 requests, 0 clipped samples)\n");
  const ToolRun loop = RunQpz("render first.song -o loop.wav --bars 1:2 --loop", dir, "QPZ_AUDIO=null");
  ASSERT_EQ(loop.status, 0) << loop.err;
  // kBar is a bar at 140 bpm, so this also ties the example song to that tempo. Another tempo in
  // first.song would need another length here.
  EXPECT_EQ(Mix(dir + "loop.wav").size(), static_cast<size_t>(2 * kBar * 2));
  // The sounds are made the same each time, so making them again is allowed.
  EXPECT_EQ(RunQpz("demo --sounds sounds", dir).status, 0);
  // The name of a demo sound with other contents stands for a user's own file. The command must
  // refuse and leave it untouched, whereas the run just before, over identical sounds, succeeds.
  WriteText(dir + "sounds/hat.wav", "mine");
  const ToolRun foreign = RunQpz("demo --sounds sounds", dir);
  EXPECT_EQ(foreign.status, 2);
  EXPECT_EQ(qpz::test::ForwardSlashes(foreign.err), "qpz: sounds/hat.wav: exists and is not the demo's sound; choose another folder\n");
  EXPECT_EQ(ReadText(dir + "sounds/hat.wav"), "mine");
  RemoveDir(dir);
}

// The build makes the example sounds, so every example renders as it stands.
TEST(QpzFirstSteps, EveryExampleRendersOnAFreshClone) {
  const std::string dir = qpz::test::TempDir("examples");
  int songs = 0;
  for (const auto& entry : fs::directory_iterator(std::string(QPZ_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() != ".song") continue;
    ++songs;
    // The quotes keep a source path with spaces one argument. Each example writes to the same
    // out.wav in the test's folder, so nothing is written beside the examples.
    const ToolRun r = RunQpz("render '" + entry.path().string() + "' -o out.wav", dir, "QPZ_AUDIO=null");
    EXPECT_EQ(r.status, 0) << entry.path() << ": " << r.err;
    // Something must sound within the first second. Sounding reads 44100 frames unchecked, so an
    // example has to be at least a second long.
    EXPECT_GT(Sounding(Mix(dir + "out.wav"), 0, 44100), 0) << entry.path();
  }
  // Without a lower bound the test would pass if the folder held no songs, as the loop would then
  // check nothing.
  EXPECT_GE(songs, 2);
  RemoveDir(dir);
}

}  // namespace

namespace {

// Constant samples make each level a plain sum, so the expected bars, tracks and decibels can be
// worked out by hand. The gain that the report proposes is then used, and has to end the clipping.
TEST(QpzClipping, TheReportNamesBarsTracksAndTheGainThatCuresIt) {
  const std::string dir = qpz::test::TempDir("clipping");
  qpz::test::WriteWav(dir + "dc.wav", 44100, 1, 16, std::vector<int16_t>(4410, 20000));
  // Each request plays at half its sample's level times its volume: 10000 x
  // volume. Track 1 clips alone; tracks 1 and 2 clip together in bars 1 and
  // 5, and all three in bar 9.
  WriteText(dir + "alone.song", "sample dc dc.wav\nplay dc track 1 at 0s volume 8\n");
  // Bars 1 and 5 reach 20000 + 15000 = 35000 and clip, and bar 9 reaches 45000 with track 3. Track
  // 2 alone in bars 3 and 7 stays at 15000. Track 4 plays at 1000 in bar 12, where nothing clips,
  // so the report must not name it.
  WriteText(dir + "three.song",
            "sample dc dc.wav\ntrack 1 name kick\ntrack 2 name bass\n"
            "play dc track 1 at 1:1 repeat 3 every 4bars volume 2\n"
            "play dc track 2 at 1:1 repeat 5 every 2bars volume 1.5\nplay dc track 3 at 9:1\n"
            "play dc track 4 at 12:1 volume 0.1\n");
  struct Case {
    const char* song;
    const char* lines;
    const char* cure;
  };
  // 80000 over 32768 is 7.75 dB and 45000 over 32768 is 2.76 dB, shown as 7.8 and 2.8. The
  // proposed gain is a tenth of a decibel more than shown: at -2.9 dB the peak of 45000 falls to
  // about 32200.
  const Case cases[] = {
      {"alone", "qpz: clipping in bar 1, where track 1 plays\n"
                "qpz: the mix would peak about 7.8 dB over full scale; --gain -7.9 (or lower volumes) keeps it below\n",
       "-7.9"},
      {"three", "qpz: clipping in bar 1, bar 5, bar 9, where tracks 1 (kick), 2 (bass), 3 play\n"
                "qpz: the mix would peak about 2.8 dB over full scale; --gain -2.9 (or lower volumes) keeps it below\n",
       "-2.9"},
  };
  for (const Case& c : cases) {
    const std::string song = std::string(c.song) + ".song";
    const ToolRun r = RunQpz("render " + song + " -o out.wav", dir);
    ASSERT_EQ(r.status, 0) << c.song << ": " << r.err;
    // Drops the first line, the done line, and compares all that follows it.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), c.lines) << c.song;
    const ToolRun cured = RunQpz("render " + song + " -o out.wav --gain " + c.cure, dir);
    EXPECT_NE(cured.err.find(", 0 clipped samples)\n"), std::string::npos) << c.song << ": " << cured.err;
    // A single line end means that the done line stands alone, so the clipping report is gone as a
    // whole and not just its count.
    EXPECT_EQ(std::count(cured.err.begin(), cured.err.end(), '\n'), 1) << cured.err;
  }
}

TEST(QpzClipping, GainAndNormalizeScaleTheMixAndItsStems) {
  const std::string dir = qpz::test::TempDir("normalize");
  WriteArrangement(dir);
  ASSERT_EQ(RunQpz("render a.song -o plain.wav", dir).status, 0);
  const std::vector<int16_t> plain = Mix(dir + "plain.wav");
  // -6.02 dB halves every volume (256 to 128; 179 to 90): the mix is half,
  // within the engine's volume steps.
  ASSERT_EQ(RunQpz("render a.song -o half.wav --gain -6.0206", dir).status, 0);
  const std::vector<int16_t> half = Mix(dir + "half.wav");
  ASSERT_EQ(half.size(), plain.size());
  // The allowance is a fixed 4 plus one percent of the sample, because rounding a volume to a step
  // gives an error that grows with the level. A sample of 1000 may be 14 away from 500.
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_NEAR(half[i], plain[i] / 2.0, 4 + std::abs(plain[i]) / 100.0) << i;
  const ToolRun n = RunQpz("render a.song -o n.wav --normalize --stems stems", dir);
  ASSERT_EQ(n.status, 0) << n.err;
  int peakPlain = 0, peak = 0;
  for (int16_t v : plain) peakPlain = std::max(peakPlain, std::abs(static_cast<int>(v)));
  const std::vector<int16_t> loud = Mix(dir + "n.wav");
  for (int16_t v : loud) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_EQ(peak, 29204);  // -1 dBFS
  char said[96];
  // The expected gain comes from the peak of the plain render, so it follows the arrangement if
  // that changes. The %+.1f prints a plus sign for a mix that is made louder.
  std::snprintf(said, sizeof said, "qpz: normalized: %+.1f dB, the peak at -1.0 dBFS\n",
                20 * std::log10(29204.3 / peakPlain));
  EXPECT_NE(n.err.find(said), std::string::npos) << n.err;
  // The stems carry the same gain, so they still sum to the mix (within
  // the rounding of each).
  std::vector<int32_t> sum(loud.size(), 0);
  for (const char* stem : {"track01-kick.wav", "track02-snare.wav", "track03-pad.wav", "track04.wav"}) {
    const std::vector<int16_t> s = Mix(dir + "stems/" + stem);
    for (size_t i = 0; i < s.size(); ++i) sum[i] += s[i];
  }
  for (size_t i = 0; i < loud.size(); ++i) ASSERT_NEAR(sum[i], loud[i], 2) << i;
  RemoveDir(dir);
}

}  // namespace

namespace {

// The summary has to agree with what a render of the same song does: a.song has the same 14
// requests and 5.25 s here as in the done lines of the other tests.
TEST(QpzInfo, ASongIsSummarisedAndAFileDescribedByItsOwnHeaderFirst) {
  const std::string dir = qpz::test::TempDir("info-song");
  WriteArrangement(dir);
  // Track 40 needs the 48 tracks of the tempo line. One bar at 97.5 bpm is 108553.8 frames, and
  // with the 9000 of the hit the song ends at 2.666 s.
  WriteText(dir + "b.song", "tempo 97.5 tracks 48\nsample hit hit.wav\nplay hit track 40 at 2:1\n");
  struct Case {
    const char* file;
    const char* out;
  };
  const Case cases[] = {
      {"a.song",
       "song:          a.song\ntempo:         140 bpm (profile 0, 32 tracks)\nbars:          4\n"
       "length:        0:05.2 (5.250 s)\ntracks:        4 that play\nsamples:       3\nrequests:      14\n"},
      {"b.song",
       "song:          b.song\ntempo:         97.5 bpm (profile 20, 48 tracks)\nbars:          2\n"
       "length:        0:02.6 (2.666 s)\ntracks:        1 that play\nsamples:       1\nrequests:      1\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(std::string("info ") + c.file, dir);
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.file;
  }
  // A sample at a rate the engine does not play: its own rate, depth and
  // length come first, then what the engine makes of it.
  qpz::test::WriteWav(dir + "r48.wav", 48000, 1, 16, std::vector<int16_t>(48000, 100));
  const ToolRun r = RunQpz("info r48.wav", dir);
  // Compares the beginning of the output, so that what comes after the engine's rate may change.
  // 48000 frames at 48000 Hz make the 1.000 s.
  EXPECT_EQ(r.out.rfind("the file:      48000 Hz, 16-bit, 1 channel(s), 1.000 s\nengine reads:\nkind:          wav\n"
                        "rate:          44100 Hz\n", 0),
            0u)
      << r.out;
}

}  // namespace

namespace {

TEST(QpzPlay, PlayingToNoDeviceIsSaid) {
  QPZ_NEEDS_POSIX("the QPZ_AUDIO setting and /dev/snd");
  std::error_code ec;
  // An existing but empty folder counts as no hardware. Both calls take `ec`, so a folder that
  // cannot be read does not throw out of the test.
  if (fs::exists("/dev/snd", ec) && !fs::is_empty("/dev/snd", ec)) {
    GTEST_SKIP() << "this machine has sound hardware, which the test would play on";
  }
  const std::string dir = qpz::test::TempDir("play-nowhere");
  qpz::test::WriteWav(dir + "hit.wav", 44100, 1, 16, Sound(4410, 5));
  WriteText(dir + "s.song", "sample hit hit.wav\nplay hit track 1 at 0s\n");
  // Takes QPZ_AUDIO out of the environment, so that neither the machine's setting nor one made for
  // the tests chooses the device, and the tool has to look for one itself.
  const ToolRun nowhere = RunQpz("play s.song", dir, "env -u QPZ_AUDIO");
  EXPECT_EQ(nowhere.status, 0) << nowhere.err;
  EXPECT_EQ(nowhere.err,
            "qpz: note: no sound device found, so this plays to no device, in silence; --audio or QPZ_AUDIO chooses "
            "one\nqpz: played 0:00.1\n");
  // Chosen on purpose, silence needs no word.
  const ToolRun chosen = RunQpz("play --audio null s.song", dir, "env -u QPZ_AUDIO");
  EXPECT_EQ(chosen.err, "qpz: played 0:00.1\n");
}

}  // namespace

#ifdef QPZ_HAVE_SNDFILE
namespace {

// The braces zero `info`, which libsndfile asks for in its format field before a file is opened
// for reading. They also give a file that cannot be opened defined values to compare: no frames,
// no channels, format 0.
struct ReadBack {
  SF_INFO info{};
  std::vector<double> samples;  // interleaved, full scale 1
};

// An independent reader for the tool's output, so that a mistake shared by the tool and the test
// helpers does not cancel out. A failed open returns the empty result, and the caller's checks on
// format and frames then fail.
ReadBack ReadWithSndfile(const std::string& path) {
  ReadBack r;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
  if (f == nullptr) return r;
  // sf_read_double counts single values, not frames, so the buffer and the count passed to it are
  // both frames times channels.
  r.samples.resize(static_cast<size_t>(r.info.frames * r.info.channels));
  sf_read_double(f, r.samples.data(), static_cast<sf_count_t>(r.samples.size()));
  sf_close(f);
  return r;
}

// Renders one song to each format and reads it back with libsndfile. The plain 16-bit mix is the
// reference: lossless formats at 44100 Hz must give it back bit for bit, the others just its rate,
// channels and length.
TEST(QpzOutputs, TheFormatFollowsTheExtensionAndReadsBackWithItsRateDepthAndFrames) {
  const std::string dir = qpz::test::TempDir("outputs");
  WriteArrangement(dir);
  ASSERT_EQ(RunQpz("render a.song -o mix.wav", dir).status, 0);
  const std::vector<int16_t> mix = Mix(dir + "mix.wav");
  const long frames = static_cast<long>(mix.size() / 2);
  struct Case {
    const char* options;
    const char* file;
    int format;  // SF_FORMAT_* container | subtype
    int rate;
    bool lossless;  // decodes to the 16-bit mix exactly
    const char* said;
  };
  // The plain WAV is the default, so its done line names no format. 'e.FLAC' shows that the case
  // of the extension does not matter. Vorbis and the resampled files cannot equal the mix and are
  // marked as not lossless.
  const Case cases[] = {
      {"", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, true, ""},
      {"--bits 24", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, true, "24-bit 44.1 kHz WAV, "},
      {"--bits 32f", "c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, true, "32-bit float 44.1 kHz WAV, "},
      {"", "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, true, "16-bit 44.1 kHz FLAC, "},
      {"--bits 24", "e.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, true, "24-bit 44.1 kHz FLAC, "},
      {"", "f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, false, "Ogg Vorbis 44.1 kHz, "},
      {"--rate 48000", "g.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, false, "16-bit 48 kHz WAV, "},
      {"--rate 22050 --bits 24", "h.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 22050, false, "24-bit 22.05 kHz FLAC, "},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(std::string("render a.song -o ") + c.file + " " + c.options, dir);
    ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.err, std::string("qpz: done: ") + c.file + " (" + c.said + "0:05.2, 14 requests, 0 clipped samples)\n");
    const ReadBack back = ReadWithSndfile(dir + c.file);
    EXPECT_EQ(back.info.format, c.format) << c.file;
    EXPECT_EQ(back.info.samplerate, c.rate) << c.file;
    EXPECT_EQ(back.info.channels, 2) << c.file;
    // The allowance of one frame covers lengths that do not come out whole: 231525 frames become
    // exactly 252000 at 48000 Hz but 115762.5 at 22050 Hz.
    EXPECT_NEAR(static_cast<double>(back.info.frames), static_cast<double>(frames) * c.rate / 44100, 1.0) << c.file;
    if (!c.lossless) continue;
    size_t same = 0;
    // Scaling by a power of two is exact in a double, so == is right here even for the 24-bit and
    // float files. Matches are counted, which gives one failure per file instead of one per
    // sample, and a file that is too short falls short of mix.size() too.
    for (size_t i = 0; i < mix.size() && i < back.samples.size(); ++i) same += back.samples[i] * 32768 == mix[i];
    EXPECT_EQ(same, mix.size()) << c.file;
  }
  // A resampled mix keeps its sound: a 1 kHz tone keeps its level and its
  // pitch (zero crossings per second) at 48 kHz.
  std::vector<int16_t> tone(44100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
  qpz::test::WriteWav(dir + "tone.wav", 44100, 1, 16, tone);
  WriteText(dir + "tone.song", "sample t tone.wav\nplay t track 1 at 0s\n");
  ASSERT_EQ(RunQpz("render tone.song -o tone48.wav --rate 48000", dir).status, 0);
  const ReadBack high = ReadWithSndfile(dir + "tone48.wav");
  // The loop below reads by fixed frame numbers, so a file of another length must end the test
  // here.
  ASSERT_EQ(high.info.frames, 48000);
  double power = 0;
  int crossings = 0;
  for (sf_count_t i = 4800; i < 43200; ++i) {  // away from the ends
    // Left samples alone; index 2 * i + 2 is the left sample of the next frame. A sign change
    // between the two is a crossing, two for each cycle: 1000 Hz over the 38400 frames, 0.8 s,
    // makes 1600.
    const double v = high.samples[static_cast<size_t>(2 * i)];
    power += v * v;
    crossings += (v < 0) != (high.samples[static_cast<size_t>(2 * i + 2)] < 0);
  }
  // The engine mixes a WAV at half its level: a sine of 16000 plays at 8000.
  EXPECT_NEAR(std::sqrt(power / 38400), 8000 / 32768.0 / std::sqrt(2.0), 0.002);
  EXPECT_NEAR(crossings, 1600, 2);  // 0.8 s of 1 kHz

  // "-o -" writes the WAV to stdout, and nothing else.
  const ToolRun out = RunQpz("render a.song -o -", dir);
  ASSERT_EQ(out.status, 0) << out.err;
  // The report goes to stderr, so stdout stays a pure WAV. The next check compares it byte for
  // byte with the file of the same render, header included.
  EXPECT_EQ(out.err, "qpz: done: stdout (0:05.2, 14 requests, 0 clipped samples)\n");
  const std::vector<uint8_t> wav = qpz::test::ReadBytes(dir + "mix.wav");
  EXPECT_EQ(out.out, std::string(wav.begin(), wav.end()));
  // No entry may start with a dot, the form that temporary files take: every render into this
  // folder has to have renamed or removed its own.
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().filename().string()[0], '.');
  RemoveDir(dir);
}

// Outputs that cannot be made must be refused as usage errors, with status 1 and before anything
// is written. The messages say what would work instead.
TEST(QpzOutputs, FormatsItCannotWriteAreUsageErrors) {
  const std::string dir = qpz::test::TempDir("outputs-errors");
  WriteArrangement(dir);
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"-o out.mp3", "out.mp3: qpz writes .wav, .flac and .ogg files, not '.mp3'; name the output for the format you want"},
      {"-o out", "out: qpz writes .wav, .flac and .ogg files, not files without an extension; name the output for the format you want"},
      {"-o out.flac --bits 32f", "out.flac: FLAC holds 16 or 24 bits, not float; write a .wav for --bits 32f"},
      {"-o out.ogg --bits 16", "out.ogg: Ogg Vorbis has no bit depth; leave out --bits"},
      {"-o out.wav --bits 8", "--bits takes 16, 24 or 32f, not '8'"},
      {"-o out.wav --rate 4000", "--rate takes a sample rate from 8000 to 192000 Hz, not '4000'"},
      {"-o out.wav --rate fast", "--rate takes a sample rate from 8000 to 192000 Hz, not 'fast'"},
  };
  RunQpz("--version", dir);  // makes the files that keep its streams
  // Taken once the stream files exist, so the number stays the same unless a refused command
  // leaves a file behind, whatever its name.
  const auto files = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(std::string("render a.song ") + c.options, dir);
    EXPECT_EQ(r.status, 1) << c.options;
    EXPECT_EQ(r.err, std::string("qpz render: ") + c.message + "\nTry 'qpz render --help'.\n") << c.options;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), files) << c.options;
  }
}

TEST(QpzNotes, AConversionIsNotedOncePerSongAndQuietSilencesNotes) {
  const std::string dir = qpz::test::TempDir("notes");
  qpz::test::WriteWav(dir + "hit48.wav", 48000, 1, 16, Sound(4800, 7));
  WriteText(dir + "twice.song", "sample a hit48.wav\nsample b hit48.wav\nplay a track 1 at 0s\nplay b track 2 at 1s\n");
  // A cache inside the test's own new folder: the first render finds no copy and has to convert,
  // and the user's cache is neither read nor changed.
  const std::string env = "QPZ_CACHE=" + dir + "cache";
  const ToolRun first = RunQpz("render twice.song -o t.wav", dir, env);
  ASSERT_EQ(first.status, 0) << first.err;
  // The 16 characters after 'hit48-' are taken from the message itself, since the test cannot know
  // them beforehand. The rest is compared exactly, so a second note for sample b, which names the
  // same file, would fail.
  EXPECT_EQ(first.err, "qpz: hit48.wav (48000 Hz): converted once to 16-bit 44.1 kHz: " + dir + "cache/hit48-" +
                           first.err.substr(first.err.find("hit48-") + 6, 16) + ".wav\n"
                           "qpz: done: t.wav (0:01.1, 2 requests, 0 clipped samples)\n");
  const ToolRun again = RunQpz("render twice.song -o t.wav", dir, env);
  // One note about the existing copy and the done line. Two samples that share a file still get
  // one note between them.
  EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 2) << again.err;
  EXPECT_NE(again.err.find("using its 16-bit 44.1 kHz copy"), std::string::npos) << again.err;
  // The option works before the command in its short form and after it in its long one. The done
  // line is a result and not a note, so it stays.
  for (const char* args : {"-q render twice.song -o t.wav", "render twice.song -o t.wav --quiet"}) {
    const ToolRun quiet = RunQpz(args, dir, env);
    EXPECT_EQ(quiet.status, 0) << args;
    EXPECT_EQ(quiet.err, "qpz: done: t.wav (0:01.1, 2 requests, 0 clipped samples)\n") << args;
  }
}

// A 441 Hz tone whatever the rate, the same in each channel, so resampling can be checked by
// pitch. At 44100 Hz a cycle is exactly 100 frames, and its peak falls on a sample.
std::vector<int16_t> SineAt(int rate, int channels, size_t frames, double amplitude) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) v.push_back(static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 441 * i / rate)));
  }
  return v;
}

// Each input is converted and decoded again, and judged by its length and its zero crossings. A
// file whose samples were taken over without resampling would have the wrong length, and its tone
// the wrong pitch.
TEST(QpzConvert, OtherRatesAndChannelsAreConvertedFirstAndClippingIsCounted) {
  const std::string dir = qpz::test::TempDir("convert-musician");
  // A kick at -3 dBFS: louder than the format's +/-16382.
  qpz::test::WriteWav(dir + "kick.wav", 44100, 1, 16, SineAt(44100, 1, 8820, 23197));
  qpz::test::WriteWav(dir + "st48.wav", 48000, 2, 16, SineAt(48000, 2, 48000, 8000));
  qpz::test::WriteWav(dir + "m22.wav", 22050, 1, 16, SineAt(22050, 1, 22050, 8000));
  qpz::test::WriteWav(dir + "b8.wav", 44100, 1, 8, SineAt(44100, 1, 44100, 8000));
  struct Case {
    const char* args;
    const char* note;
    size_t samples;  // decoded, within one
  };
  // About half of a sine lies above 0.706 of its peak, hence 4407 of 8820 samples beyond 16382.
  // The peak of 23197 becomes 16422 at -3.0 dB, still too loud, and 16234 at -3.1 dB, so -3.1 is
  // the first tenth that fits. One second at any rate gives 44100 samples.
  const Case cases[] = {
      {"kick.wav k.qpz",
       "qpz convert: note: 4407 of 8820 samples are beyond the format's +/-16382 and saturate; --gain -3.1 keeps them\n",
       8820},
      {"kick.wav k.qpz --gain -3.1", "", 8820},
      {"st48.wav k.qpz", "qpz convert: note: 'st48.wav': resampled from 48000 Hz to 44100 Hz, its two channels mixed to mono\n",
       44100},
      {"m22.wav k.qpz", "qpz convert: note: 'm22.wav': resampled from 22050 Hz to 44100 Hz\n", 44100},
      {"b8.wav k.qpz", "qpz convert: note: 'b8.wav': made 16-bit\n", 44100},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(std::string("convert ") + c.args, dir);
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.err, c.note) << c.args;
    ASSERT_EQ(RunQpz("decode k.qpz k.wav", dir).status, 0) << c.args;
    const std::vector<int16_t> back = qpz::test::ReadWavSamples16(dir + "k.wav");
    EXPECT_NEAR(static_cast<double>(back.size()), static_cast<double>(c.samples), 1.0) << c.args;
    // A 441 Hz tone at 44.1 kHz: 882 zero crossings a second, whatever the
    // input's rate.
    int crossings = 0;
    // Counts sign changes between neighbours, with zero taken as positive. The expected number
    // follows the decoded length, so the short kick is held to about 176 crossings and the others
    // to 882.
    for (size_t i = 1; i < back.size(); ++i) crossings += (back[i - 1] < 0) != (back[i] < 0);
    EXPECT_NEAR(crossings, 882.0 * back.size() / 44100, 3) << c.args;
  }
}

// The two channels hold different constant levels, 8000 and 4000, so one sample of the mix tells
// which channel was played.
TEST(QpzStereo, TheSampleLineChoosesTheChannelOfAStereoFile) {
  const std::string dir = qpz::test::TempDir("stereo-channel");
  std::vector<int16_t> frames;
  for (int i = 0; i < 4410; ++i) frames.insert(frames.end(), {8000, 4000});
  qpz::test::WriteWav(dir + "st.wav", 44100, 2, 16, frames);
  struct Case {
    const char* word;
    int16_t heard;  // the mix plays a WAV at half its level
    const char* note;
  };
  // Halved by the engine, left gives 4000 and right 2000; mixing gives the mean, 6000, and so
  // 3000. Without a word the result equals 'left' but comes with a note, as the user may not know
  // that a channel is dropped.
  const Case cases[] = {
      {"", 4000,
       "qpz: sample 's': st.wav is stereo and the engine plays its left channel only; 'sample s FILE mix' (or left, "
       "right) chooses\n"},
      {" left", 4000, ""},
      {" right", 2000, ""},
      {" mix", 3000, ""},
  };
  for (const Case& c : cases) {
    WriteText(dir + "s.song", std::string("sample s st.wav") + c.word + "\nplay s track 1 at 0s\n");
    const ToolRun r = RunQpz("-q render s.song -o out.wav", dir, "QPZ_CACHE=" + dir + "cache");
    ASSERT_EQ(r.status, 0) << c.word << ": " << r.err;
    const ToolRun noted = RunQpz("render s.song -o out.wav", dir, "QPZ_CACHE=" + dir + "cache");
    // Keeps what is said before the done line. For an explicit choice that must be nothing at all.
    EXPECT_EQ(noted.err.substr(0, noted.err.find("qpz: done")), c.note) << c.word;
    const std::vector<int16_t> mix = Mix(dir + "out.wav");
    ASSERT_GT(mix.size(), 200u);
    // The left sample of frame 50. The levels are constant, so any frame inside the sound would
    // do; the size check before it keeps the index in range.
    EXPECT_EQ(mix[100], c.heard) << c.word;
  }
  WriteText(dir + "bad.song", "sample s st.wav both\nplay s track 1 at 0s\n");
  const ToolRun bad = RunQpz("render bad.song -o out.wav", dir);
  EXPECT_EQ(bad.err, "qpz: bad.song:1: bad channel 'both': write left, right or mix (both channels mixed to one)\n");
}

// The level of `hz` in the left channel of a mix, by a Goertzel filter.
double LevelAt(const std::vector<int16_t>& mix, double hz, size_t from, size_t frames) {
  // `w` is the angle the tone advances in each frame at 44100 Hz, the one rate this works for. The
  // filter resonates at that angle, so just two past values are kept instead of a whole spectrum.
  const double w = 2 * M_PI * hz / 44100, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + frames; ++i) {
    const double s0 = mix[2 * i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // The magnitude comes from the last two states. Divided by the number of frames, a sine of
  // amplitude A gives about A / 2; the callers compare levels with each other, so the factor does
  // not matter.
  return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / frames;
}

// Renders the same tone twice, from an upsampled copy and at its native rate, and compares the
// levels at the tone and at its image. Without the native render as a contrast, a test that cannot
// see images at all would pass.
TEST(QpzQuality, LowRateSamplesAreUpsampledUnlessNativeRatesAreAskedFor) {
  const std::string dir = qpz::test::TempDir("low-rates");
  qpz::test::WriteWav(dir + "t22.wav", 22050, 1, 16, SineAt(22050, 1, 22050, 16000));  // 441 Hz
  WriteText(dir + "t.song", "sample t t22.wav\nplay t track 1 at 0s\n");
  const std::string env = "QPZ_CACHE=" + dir + "cache";
  const ToolRun up = RunQpz("render t.song -o up.wav", dir, env);
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.err.rfind("qpz: t22.wav (22050 Hz, which the engine plays by repeating samples): converted once to "
                         "16-bit 44.1 kHz: ", 0),
            0u)
      << up.err;
  const ToolRun native = RunQpz("render t.song -o native.wav --native-rates", dir, env);
  ASSERT_EQ(native.status, 0) << native.err;
  // With --native-rates there is no conversion and so no note, although the cache from the first
  // render already holds a copy.
  EXPECT_EQ(native.err, "qpz: done: native.wav (0:01.0, 1 request, 0 clipped samples)\n");
  const std::vector<int16_t> a = Mix(dir + "up.wav"), b = Mix(dir + "native.wav");
  ASSERT_EQ(a.size(), b.size());
  // Both play the tone at its pitch and level; repeating samples adds its
  // image at 22050 - 441 Hz, which upsampling does not.
  const double toneUp = LevelAt(a, 441, 4410, 35280), toneNative = LevelAt(b, 441, 4410, 35280);
  EXPECT_NEAR(toneUp, toneNative, 0.05 * toneNative);
  const double imageUp = LevelAt(a, 21609, 4410, 35280), imageNative = LevelAt(b, 21609, 4410, 35280);
  // Each image is measured against the tone of its own render. Playing every sample twice weights
  // a frequency f by cos(pi f / 44100), about 0.031 or -30 dB at 21609 Hz, well above this limit;
  // the upsampled one has to stay 30 dB or more below that.
  EXPECT_GT(20 * std::log10(imageNative / toneNative), -40);
  EXPECT_LT(20 * std::log10(imageUp / toneUp), -60);
}

// Brings a cache to each state that cleaning has to tell apart: a copy whose source is gone, one
// whose source has changed, one still good, and a leftover from a conversion that did not finish.
TEST(QpzCache, CleanRemovesCopiesWhoseSourceIsGoneOrChanged) {
  const std::string dir = qpz::test::TempDir("cache-clean");
  const std::string env = "QPZ_CACHE=" + dir + "cache";
  qpz::test::WriteWav(dir + "a48.wav", 48000, 1, 16, Sound(4800, 1));
  qpz::test::WriteWav(dir + "b48.wav", 48000, 1, 16, Sound(4800, 2));
  qpz::test::WriteWav(dir + "c48.wav", 48000, 1, 16, Sound(4800, 3));
  WriteText(dir + "s.song", "sample a a48.wav\nsample b b48.wav\nsample c c48.wav\n"
                            "play a track 1 at 0s\nplay b track 2 at 0s\nplay c track 3 at 0s\n");
  ASSERT_EQ(RunQpz("render s.song -o s.wav", dir, env).status, 0);
  const ToolRun shown = RunQpz("cache", dir, env);
  // Three converted samples make six files, so each copy has two files in the cache. The counts
  // below build on that.
  EXPECT_EQ(shown.out.rfind(dir + "cache: 6 files, ", 0), 0u) << shown.out;
  // One source gone, one changed (a new copy is made beside the old one).
  fs::remove(dir + "a48.wav");
  qpz::test::WriteWav(dir + "b48.wav", 48000, 1, 16, Sound(9600, 4));
  WriteText(dir + "bc.song", "sample b b48.wav\nsample c c48.wav\nplay b track 2 at 0s\nplay c track 3 at 0s\n");
  // Has to run before the cleaning: it makes the new copy of b48.wav, while the old one stays
  // beside it. The song leaves out sample a, whose file no longer exists.
  ASSERT_EQ(RunQpz("-q render bc.song -o s.wav", dir, env).status, 0);
  WriteText(dir + "cache/x-0.wav.part", "left by an interrupted conversion");
  const ToolRun clean = RunQpz("cache clean", dir, env);
  EXPECT_EQ(clean.status, 0) << clean.err;
  // Two files of the removed a48.wav, two of the old b48.wav and the one .part file.
  EXPECT_EQ(clean.err, "qpz: 5 stale files removed from " + dir + "cache\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir + "cache")) left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. Once sorted, the new pair of b48 comes at 0 and 1 and
  // the pair of c48 at 2 and 3, which is why the checks look at 0 and 2.
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left[0].rfind("b48-", 0), 0u);
  EXPECT_EQ(left[2].rfind("c48-", 0), 0u);
  // What is left renders without converting anything again.
  const ToolRun again = RunQpz("render bc.song -o s.wav", dir, env);
  EXPECT_EQ(again.err.find("converted once"), std::string::npos) << again.err;
  // An unknown word after 'cache' is a usage error, with the same status 1 as a bad option of
  // render.
  EXPECT_EQ(RunQpz("cache tidy", dir, env).status, 1);
}

}  // namespace
#endif
