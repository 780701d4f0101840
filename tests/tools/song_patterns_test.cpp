// Named drum patterns through the command line and the parser: the bars a
// song's order of patterns, its fills and the numbered rows lay out; the
// refusals with their lines; and a song of chained patterns rendered equal
// to the drum model of the bars it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "song.h"
#include "song_drums.h"
#include "support/drum_model.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

using qpz::tool::ParseDrums;
using qpz::tool::ParseSong;

const std::string kDrums = "length 4bars\ndrum kick k.wav\ndrum hat h.wav\n";

// Drum `drum`'s step mask in each bar the song's drums give.
std::vector<uint16_t> Row(const qpz::tool::SongDrums& d, size_t drum) {
  std::vector<uint16_t> row;
  for (const std::vector<uint16_t>& bar : d.bars) row.push_back(bar[drum]);
  return row;
}

TEST(SongPatterns, TheSongOrderFillsAndNumberedRowsLayOutTheBars) {
  const std::string a = "pattern a kick x...............\npattern a hat ..x...x...x...x.\n";
  const std::string b = "pattern b kick x.......x.......\n";
  const std::string f = "pattern f kick xxxx............\npattern f hat xxxxxxxxxxxxxxxx\n";
  struct Case {
    std::string lines;
    std::vector<uint16_t> kick, hat;
    bool swing;
  };
  const Case cases[] = {
      {a + b + "song a b a\n", {0x0001, 0x0101, 0x0001}, {0x4444, 0, 0x4444}, false},
      {a + b + "song a\nsong b*2\n", {0x0001, 0x0101, 0x0101}, {0x4444, 0, 0}, false},
      {a + f + "song a*3+f\n", {0x0001, 0x0001, 0x000F}, {0x4444, 0x4444, 0xFFFF}, false},
      {a + f + "song a*4\nfill 2 f\n", {0x0001, 0x000F, 0x0001, 0x0001}, {0x4444, 0xFFFF, 0x4444, 0x4444}, false},
      // A fill past the order makes the bars up to it; the bars between are silent.
      {a + f + "song a\nfill 3 f\n", {0x0001, 0, 0x000F}, {0x4444, 0, 0xFFFF}, false},
      // Two bars of kick; the one-bar hat row repeats in the second.
      {"pattern long kick x............... ........x.......\npattern long hat x.x.............\nsong long*2\n",
       {0x0001, 0x0100, 0x0001, 0x0100}, {0x0005, 0x0005, 0x0005, 0x0005}, false},
      // A numbered row gives its drum in its bars over the order; the hat stays.
      {a + "song a*3\npattern 2-4 kick ....x...........\n", {0x0001, 0x0010, 0x0010, 0x0010}, {0x4444, 0x4444, 0x4444, 0},
       false},
      {"profile 10\n" + a + b + "pattern b swing on\nsong a b\n", {0x0001, 0x0101}, {0x4444, 0}, true},
      {"profile 10\n" + a + "pattern a swing on\nsong a\ndrums swing on\n", {0x0001}, {0x4444}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const qpz::tool::SongDrums d = ParseDrums(ParseSong(kDrums + c.lines, "s.song"));
    EXPECT_EQ(Row(d, 0), c.kick);
    EXPECT_EQ(Row(d, 1), c.hat);
    EXPECT_EQ(d.swing, c.swing);
  }
}

TEST(SongPatterns, WrongPatternLinesAreRefusedThroughTheCommandLine) {
  const std::string dir = qpz::test::TempDir("song-patterns-errors");
  qpz::test::WriteWav(dir + "k.wav", 44100, 1, 16, std::vector<int16_t>(100, 1000));
  qpz::test::WriteWav(dir + "h.wav", 44100, 1, 16, std::vector<int16_t>(100, 500));
  const std::string a = "pattern a kick x...............\n";  // line 4
  struct Case {
    std::string lines, message;
  };
  const Case cases[] = {
      {a + "song a b\n", "s.song:5: unknown pattern 'b' (define it with 'pattern b DRUM STEPS' lines)"},
      {a, "s.song:4: pattern 'a' is not played: add a 'song' line with the patterns in their order"},
      {a + "pattern a kick ....x...........\n", "s.song:5: pattern 'a' has a row for drum 'kick' already (line 4)"},
      {a + "pattern a tom x...............\n", "s.song:5: unknown drum 'tom'"},
      {"pattern a kick x...x...x...x...x\n", "s.song:4: a pattern row has 16 steps a bar, this one 17"},
      {a + "song a*0\n", "s.song:5: bad repeat in 'a*0': write NAME*COUNT with a count from 1 to 999"},
      {a + "song a+7\n", "s.song:5: bad word 'a+7' in a song line"},
      {a + "song a*999 a*999 a*999 a*999 a*999\n", "s.song:5: the song's patterns run past bar 4096"},
      {a + "song a\nfill 0 a\n", "s.song:6: write 'fill BAR NAME'"},
      {a + "song a\nfill 2 zz\n", "s.song:6: unknown pattern 'zz'"},
      {"pattern q swing on\nsong q\n", "s.song:5: pattern 'q' has no rows (line 4 gives only its swing)"},
      {a + "pattern a swing maybe\nsong a\n", "s.song:5: write 'pattern a swing on' or 'swing off'"},
      {a + "pattern a swing on\npattern a swing off\nsong a\n", "s.song:6: the swing of pattern 'a' is given twice"},
      {"profile 10\n" + a + "pattern b hat x...............\npattern a swing on\npattern b swing off\nsong a b\n",
       "s.song:8: pattern 'b' swings off, pattern 'a' (line 7) on: the drum machine has one swing for the whole song"},
      {"profile 10\n" + a + "pattern a swing off\nsong a\ndrums swing on\n",
       "s.song:6: the pattern swings off and the drums line 8 says swing on"},
      {a + "pattern a swing on\nsong a\n", "s.song:2: swing needs profile 10, 40 or 80"},
      // The sounds of the patterns are checked before anything renders.
      {"drum tom missing.wav\n" + a + "pattern a tom ....x...........\nsong a\n",
       "s.song:4: drum 'tom' (played from line 6): missing.wav: cannot open it: no such file"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "s.song") << kDrums + c.lines;
    const qpz::test::ToolRun r = qpz::test::RunQpz("render s.song -o out.wav", dir, "QPZ_AUDIO=null");
    EXPECT_EQ(r.status, 2) << c.lines;
    EXPECT_NE(r.err.find("qpz: " + c.message), std::string::npos) << "got: " << r.err << "\nwanted: " << c.message;
    EXPECT_FALSE(std::filesystem::exists(dir + "out.wav")) << c.lines;
  }
}

// Chained patterns with a fill, rendered: the drums equal the drum model of
// the bars the order names (each drum hits in every bar, as the model wants).
TEST(SongPatterns, ChainedPatternsRenderAsTheDrumModel) {
  const std::string dir = qpz::test::TempDir("song-patterns-render");
  const int32_t step = 4725;
  std::vector<int16_t> kick(2 * step), hat(step);
  for (size_t i = 0; i < kick.size(); ++i) kick[i] = static_cast<int16_t>(8000 - static_cast<int>(i % 4000) * 2);
  for (size_t i = 0; i < hat.size(); ++i) hat[i] = static_cast<int16_t>(i % 2 ? 3000 : -3000);
  qpz::test::WriteWav(dir + "kick.wav", 44100, 1, 16, kick);
  qpz::test::WriteWav(dir + "hat.wav", 44100, 1, 16, hat);
  std::ofstream(dir + "d.song") << "profile 0\nlength 5bars\n"
                                   "drum kick kick.wav\ndrum hat hat.wav channel left\n"
                                   "pattern verse kick x.......x.......\npattern verse hat ..x...x...x...x.\n"
                                   "pattern fill kick x.x.x.x.x.x.xxxx\npattern fill hat x...............\n"
                                   "pattern intro kick x............... ....x...........\n"
                                   "pattern intro hat xxxx............\n"
                                   "song intro verse*2+fill\nfill 5 verse\n";
  const qpz::test::ToolRun r = qpz::test::RunQpz("render d.song -o out.wav", dir, "TMPDIR=" + dir + " QPZ_AUDIO=null");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> wav = qpz::test::ReadBytes(dir + "out.wav");
  const int64_t frames = 5 * 16 * step;
  ASSERT_EQ(wav.size(), 44u + 4 * static_cast<size_t>(frames));
  const std::vector<qpz::test::ModelDrum> drums = {{kick, 128, {0x0001, 0x0010, 0x0101, 0xF555, 0x0101}},
                                                   {hat, 60, {0x000F, 0x000F, 0x4444, 0x0001, 0x4444}}};
  std::vector<int16_t> left;
  std::string report;
  EXPECT_EQ(qpz::test::DrumWavMismatches(wav, drums, step, frames, left, &report), 0) << report;
  EXPECT_NE(left[3 * 16 * step], 0);  // the fill's first hit
}

}  // namespace

namespace {

// The example song of named patterns renders as it stands.
TEST(SongPatterns, TheExampleSongRenders) {
  const std::string dir = qpz::test::TempDir("song-patterns-example");
  const qpz::test::ToolRun r = qpz::test::RunQpz(
      "render " + std::string(QPZ_SOURCE_DIR) + "/examples/patterns.song -o out.wav", dir, "QPZ_AUDIO=null");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> wav = qpz::test::ReadBytes(dir + "out.wav");
  EXPECT_EQ(wav.size(), 44u + 4u * 16 * 16 * 7350);  // 16 bars at 90 bpm
}

}  // namespace
