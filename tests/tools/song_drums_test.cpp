// Songs with drums: the drum lines as the parser takes and refuses them, and
// a rendered song whose drums equal the drum model sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qpz32d5.h"
#include "song.h"
#include "song_drums.h"
#include "support/drum_model.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

using qpz::tool::ParseDrums;
using qpz::tool::ParseSong;
using qpz::tool::SongError;

std::string Refusal(const std::string& text) {
  try {
    ParseSong(text, "s.song");
  } catch (const SongError& e) {
    return e.what();
  }
  return "";
}

// The song `text` rendered in `dir` (its own temporary folder) to out.wav.
std::vector<uint8_t> Rendered(const std::string& dir, const std::string& text) {
  std::ofstream(dir + "d.song") << text;
  const qpz::test::ToolRun r = qpz::test::RunQpz("render d.song -o out.wav", dir, "TMPDIR=" + dir + " QPZ_AUDIO=null");
  EXPECT_EQ(r.status, 0) << r.err;
  return qpz::test::ReadBytes(dir + "out.wav");
}

// Frames of a rendered song of drums alone that differ from the drum model
// through the drum bus at full level (the first few are reported); `left`
// gets the model's left channel.
int DrumMismatches(const std::vector<uint8_t>& wav, const std::vector<qpz::test::ModelDrum>& drums, int32_t step,
                   int64_t frames, std::vector<int16_t>& left) {
  std::string report;
  const int mismatches = qpz::test::DrumWavMismatches(wav, drums, step, frames, left, &report);
  if (!report.empty()) ADD_FAILURE() << report;
  return mismatches;
}

TEST(SongDrums, DrumLinesGiveSoundsChannelsAndRows) {
  const qpz::tool::Song song = ParseSong(
      "profile 10\nsample a a.wav\nplay a track 1 at 1:1\n"
      "drum kick k.wav\ndrum hat h.wav channel left level -6dB\ndrum tom t.wav channel right\n"
      "pattern 1-2 kick x...x...x...x...\npattern 2 hat ..x. ..x. ..x. ..X.\npattern 3 tom x--------------x\n"
      "drums swing on volume 0.5 loop 2 restart 5:1 restart 9:1\n",
      "songs/s.song");
  const qpz::tool::SongDrums d = ParseDrums(song);
  ASSERT_EQ(d.drums.size(), 3u);
  EXPECT_EQ(qpz::test::ForwardSlashes(d.drums[0].path), "songs/k.wav");
  EXPECT_EQ(d.drums[0].speaker, 128);
  EXPECT_EQ(d.drums[1].speaker, 60);
  EXPECT_NEAR(d.drums[1].level, 0.501, 0.001);
  EXPECT_EQ(d.drums[2].speaker, 200);
  ASSERT_EQ(d.bars.size(), 3u);
  EXPECT_EQ(d.bars[0][0], 0x1111);
  EXPECT_EQ(d.bars[1][0], 0x1111);
  EXPECT_EQ(d.bars[1][1], 0x4444);
  EXPECT_EQ(d.bars[0][1], 0);
  EXPECT_EQ(d.bars[2][2], 0x8001);
  EXPECT_TRUE(d.swing);
  EXPECT_EQ(d.volume, 0.5);
  EXPECT_EQ(d.loopBar, 2);
  EXPECT_EQ(d.restarts.size(), 2u);
}

TEST(SongDrums, WrongDrumLinesAreRefusedWithTheirLine) {
  const std::string head = "sample a a.wav\nplay a track 1 at 1:1\ndrum kick k.wav\n";
  struct Case {
    std::string text, message;
  };
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "drum d" + std::to_string(i) + " d.wav\n";
  const Case cases[] = {
      {head + "pattern 1 snare x...............\n", "s.song:4: unknown drum 'snare'"},
      {head + "pattern 1 kick x...x...x...x..\n", "s.song:4: a pattern row has 16 steps, this one 15"},
      {head + "pattern 1 kick x...x...x...x..y\n", "s.song:4: bad step 'y'"},
      {head + "pattern 0 kick x...............\n", "s.song:4: bad bars '0'"},
      {head + "pattern 1 kick x...............\ndrums swing on\n", "s.song:3: swing needs profile 10, 40 or 80"},
      {"tempo 100\n" + head + "pattern 1 kick x...............\n", "s.song:4: the drum machine plays on the engine's grid"},
      {head + "pattern 1 kick x...............\ndrums loop 3\n", "s.song:3: the loop bar 3 is past the last pattern bar (1)"},
      {head + "drum kick k2.wav\n", "s.song:4: drum 'kick' is defined twice"},
      {head + "drum hat h.wav channel up\n", "s.song:4: bad channel 'up'"},
      {head + "drums volume 2\npattern 1 kick x...............\n", "s.song:4: bad drum volume '2'"},
      {head, "s.song:3: the drums have no 'pattern' line"},
      {"sample a a.wav\nplay a track 1 at 1:1\ndrums swing off\n", "s.song:3: the song has drums lines but no 'drum' line"},
      {"sample a a.wav\nplay a track 1 at 1:1\n" + seventeen + "pattern 1 d0 x...............\n",
       "s.song:19: the drum machine has 16 drums"},
      {"drum kick k.wav\npattern 1 kick x...............\n", "s.song: a song of drums alone needs a 'length' line"},
  };
  for (const Case& c : cases) {
    const std::string got = Refusal(c.text);
    EXPECT_EQ(got.rfind(c.message, 0), 0u) << "got: " << got << "\nwanted: " << c.message;
  }
  // Drums alone with a length are a song.
  EXPECT_EQ(Refusal("length 2bars\ndrum kick k.wav\npattern 1 kick x...............\n"), "");
}

TEST(SongDrums, RenderedDrumsEqualTheDrumModel) {
  const std::string dir = qpz::test::TempDir("song-drums");
  const int32_t step = 4725;
  std::vector<int16_t> kick(3 * step), hat(step + 200);
  for (size_t i = 0; i < kick.size(); ++i) kick[i] = static_cast<int16_t>(9000 - static_cast<int>(i % 3000) * 3);
  for (size_t i = 0; i < hat.size(); ++i) hat[i] = static_cast<int16_t>(i % 2 ? 4000 : -4000);
  qpz::test::WriteWav(dir + "kick.wav", 44100, 1, 16, kick);
  qpz::test::WriteWav(dir + "hat.wav", 22050, 1, 16, std::vector<int16_t>(hat.begin(), hat.begin() + hat.size() / 2));
  const std::vector<uint8_t> wav = Rendered(dir, "profile 0\nlength 3bars\n"
                                                "drum kick kick.wav\ndrum hat hat.wav channel right level 0.5\n"
                                                "pattern 1 kick x...x.....x.x...\npattern 1-2 hat ..x...x...x...xx\n"
                                                "pattern 2 kick x.......x.......\ndrums loop 2 volume 1\n");
  const int64_t frames = 3 * 16 * step;
  ASSERT_EQ(wav.size(), 44u + 4 * static_cast<size_t>(frames));
  // The hat: 22 050 Hz doubled, halved by its level, padded to two steps.
  std::vector<int16_t> hatSound(2 * step, 0);
  for (size_t i = 0; i < 2 * (hat.size() / 2); ++i) hatSound[i] = static_cast<int16_t>(hat[i / 2] / 2);
  std::vector<qpz::test::ModelDrum> drums = {{kick, 128, {0x1411, 0x0101, 0x0101}}, {hatSound, 200, {0xC444}}};
  std::vector<int16_t> left;
  EXPECT_EQ(DrumMismatches(wav, drums, step, frames, left), 0);
  EXPECT_NE(left[10], 0);
}

TEST(SongDrums, PitchReverseAndEffectsWords) {
  const qpz::tool::Song song = ParseSong(
      "length 2bars\ndrum kick k.wav pitch -5 reverse on\ndrum hat h.wav pitch +12\n"
      "pattern 1 kick x...............\ndrums cutoff 0.5 echo 0.25 feedback 1\n",
      "s.song");
  const qpz::tool::SongDrums d = ParseDrums(song);
  EXPECT_EQ(d.drums[0].pitch, -5);
  EXPECT_TRUE(d.drums[0].reverse);
  EXPECT_EQ(d.drums[1].pitch, 12);
  EXPECT_FALSE(d.drums[1].reverse);
  EXPECT_TRUE(d.effects.filter);
  EXPECT_TRUE(d.effects.echo);
  EXPECT_FALSE(d.effects.distortion);
  EXPECT_EQ(d.effects.cutoff, 16384);
  EXPECT_EQ(d.effects.echoTime, 8192);
  EXPECT_EQ(d.effects.feedback, 32767);
  const std::string head = "length 1bars\n";
  const std::string row = "pattern 1 kick x...............\n";
  EXPECT_EQ(Refusal(head + "drum kick k.wav pitch 13\n" + row).rfind("s.song:2: bad pitch '13'", 0), 0u);
  EXPECT_EQ(Refusal(head + "drum kick k.wav reverse yes\n" + row).rfind("s.song:2: write 'reverse on'", 0), 0u);
  EXPECT_EQ(Refusal(head + "drum kick k.wav\n" + row + "drums cutoff 2\n").rfind("s.song:4: bad cutoff '2'", 0), 0u);
}

// A pitched, reversed drum through the filter and the echo is prepared by
// the engine: the render holds the drum model of the sound that RWavToTemp
// makes with the same settings here.
TEST(SongDrums, PreparedDrumsAreTheEnginesPreparation) {
  const std::string dir = qpz::test::TempDir("song-drums-prepared");
  const int32_t step = 4725;
  std::vector<int16_t> kick(2 * step);
  for (size_t i = 0; i < kick.size(); ++i) kick[i] = static_cast<int16_t>((i % 200 < 100 ? 1 : -1) * (12000 - static_cast<int>(i)));
  qpz::test::WriteWav(dir + "kick.wav", 44100, 1, 16, kick);
  const std::vector<uint8_t> wav = Rendered(dir, "profile 0\nlength 2bars\n"
                                                "drum kick kick.wav pitch 3 reverse on level 0.8\n"
                                                "pattern 1-2 kick x.......x.......\n"
                                                "drums cutoff 0.3 resonance 0.6 echo 0.1 feedback 0.4\n");

  // The same preparation in this process.
  qpz::test::SetTempBase(qpz::test::TempDir("song-drums-prepared-here"));
  ATyp(200);
  ATyp(0);
  ASSERT_EQ(AInit(0) & 1, 0);
  RDrum("DrumVolume", static_cast<int32_t>(std::lround(0.8 / 1.25 * 32767)), 0);
  RDrum("DrumPitch", 3, 0);
  RDrum("Reverse", 1, 0);
  RDrum("DCutOff", static_cast<int32_t>(std::lround(0.3 * 32767)), 0);
  RDrum("DResonance", static_cast<int32_t>(std::lround(0.6 * 32767)), 0);
  RDrum("DEchoTime", static_cast<int32_t>(std::lround(0.1 * 32767)), 0);
  RDrum("DFeedback", static_cast<int32_t>(std::lround(0.4 * 32767)), 0);
  RDrum("DFilterLed", 1, 0);
  RDrum("DEchoLed", 1, 0);
  ASSERT_EQ(RWavToTemp((dir + "kick.wav").c_str(), "", 1, 0, 0, 0, 1), 0);
  char name[300] = {};
  AGetString(name, 3);
  const std::vector<uint8_t> file = qpz::test::ReadBytes(name);
  AEnd();
  qpz::test::ClearTempBase();
  std::vector<int16_t> sound(file.size() / 2);
  std::memcpy(sound.data(), file.data(), sound.size() * 2);
  ASSERT_GT(sound.size(), kick.size() / 2);

  const int64_t frames = 2 * 16 * step;
  ASSERT_EQ(wav.size(), 44u + 4 * static_cast<size_t>(frames));
  std::vector<qpz::test::ModelDrum> drums = {{sound, 128, {0x0101}}};
  std::vector<int16_t> left;
  EXPECT_EQ(DrumMismatches(wav, drums, step, frames, left), 0);
  EXPECT_NE(left[100], 0);
}

constexpr int32_t kStepFrames = 4725;  // profile 0
constexpr int64_t kBarBytes = 16 * 4 * kStepFrames;

// A part of the song (render options) and the bars of the whole song it
// must equal.
struct PartCase {
  const char* options;
  int firstBar, lastBar;
};

// Writes a kick and a hat of one step at most (so that none rings across a
// part's start or end) into `dir`, renders the song `text` of 8 bars whole
// and each part, and compares each part with its span of the whole song,
// sample for sample; a part must also hold sound (the drums are there).
void ExpectPartsEqualTheirSpan(const std::string& dir, const std::string& text, const std::vector<PartCase>& cases) {
  std::vector<int16_t> kick(kStepFrames - 300), hat(kStepFrames / 2);
  for (size_t i = 0; i < kick.size(); ++i) kick[i] = static_cast<int16_t>(9000 - static_cast<int>(i % 3000) * 3);
  for (size_t i = 0; i < hat.size(); ++i) hat[i] = static_cast<int16_t>(i % 2 ? 4000 : -4000);
  qpz::test::WriteWav(dir + "kick.wav", 44100, 1, 16, kick);
  qpz::test::WriteWav(dir + "hat.wav", 44100, 1, 16, hat);
  std::ofstream(dir + "d.song") << text;
  const std::string env = "TMPDIR=" + dir + " QPZ_AUDIO=null";
  ASSERT_EQ(qpz::test::RunQpz("render d.song -o full.wav", dir, env).status, 0);
  const std::vector<uint8_t> full = qpz::test::ReadBytes(dir + "full.wav");
  ASSERT_EQ(full.size(), 44u + 8 * static_cast<size_t>(kBarBytes));
  for (const PartCase& c : cases) {
    const qpz::test::ToolRun r = qpz::test::RunQpz(std::string("render d.song -o part.wav ") + c.options, dir, env);
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
    const std::vector<uint8_t> part = qpz::test::ReadBytes(dir + "part.wav");
    const auto bytes = static_cast<size_t>((c.lastBar - c.firstBar + 1) * kBarBytes);
    ASSERT_EQ(part.size(), 44 + bytes) << c.options;
    const auto from = 44 + static_cast<size_t>((c.firstBar - 1) * kBarBytes);
    size_t differ = 0, sounding = 0;
    for (size_t i = 0; i < bytes; i += 2) {
      if (part[44 + i] != full[from + i] || part[45 + i] != full[from + i + 1]) ++differ;
      if (part[44 + i] != 0 || part[45 + i] != 0) ++sounding;
    }
    EXPECT_EQ(differ, 0u) << c.options;
    EXPECT_GT(sounding, bytes / 32) << c.options << ": the drums are missing";
  }
}

const char* const kPartSongRows =
    "profile 0\nlength 8bars\n"
    "drum kick kick.wav\ndrum hat hat.wav channel right\n"
    "pattern 1 kick x...x.....x.x...\npattern 2 kick x.......x.....x.\npattern 3 kick xx..x...x...x..x\n"
    "pattern 1-3 hat ..x...x...x...xx\npattern 4 hat x.x.x.x.x.x.x.x.\n";

// A window of the song (render --bars, --from) holds the drums of the same
// span of the whole song: in the first section, in a restart that lies
// before the window, and after a restart off the bar grid (the window's bars
// and steps still count from the section).
TEST(SongDrums, AWindowHasTheDrumsOfTheSameSpanOfTheSong) {
  ExpectPartsEqualTheirSpan(qpz::test::TempDir("song-drums-window"),
                            std::string(kPartSongRows) + "drums loop 2 restart 5:3\n",
                            {
                                {"--bars 2:3", 2, 3},  // the first section
                                {"--bars 4", 4, 4},    // the pattern's loop
                                {"--from 6", 6, 8},    // after the restart at bar 5, step 3
                                {"--bars 5:6", 5, 6},  // the restart inside the window
                            });
}

// A loop of whole bars plays the rows the song plays in those bars, again
// and again (nothing rings across its ends here, so a pass equals the
// span); with a restart off the bar grid a loop has no drums.
TEST(SongDrums, ALoopOfBarsHasTheirDrums) {
  const std::string dir = qpz::test::TempDir("song-drums-loop");
  ExpectPartsEqualTheirSpan(dir, std::string(kPartSongRows) + "drums loop 2 restart 5:1\n",
                            {{"--bars 2:4 --loop", 2, 4}, {"--bars 4:6 --loop", 4, 6}});
  std::ofstream(dir + "d.song") << "profile 0\nlength 8bars\ndrum kick kick.wav\npattern 1-3 kick x...x...x...x...\n"
                                   "drums restart 5:3\n";
  const qpz::test::ToolRun r =
      qpz::test::RunQpz("render d.song -o part.wav --bars 2:3 --loop", dir, "TMPDIR=" + dir + " QPZ_AUDIO=null");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("nothing plays"), std::string::npos) << r.err;
}

}  // namespace
