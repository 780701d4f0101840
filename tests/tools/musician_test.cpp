// qpz as a musician uses it, through the command line: songs at any tempo,
// parts and loops of songs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using qpz::test::RunQpz;
using qpz::test::ToolRun;

void WriteText(const std::string& path, const std::string& text) {
  qpz::test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Frames (left, right interleaved) of a rendered mix.
std::vector<int16_t> Mix(const std::string& path) { return qpz::test::ReadWavSamples16(path); }

// The first frame at or after `from` whose left sample is not silent, -1 if none.
long FirstSound(const std::vector<int16_t>& mix, long from) {
  for (size_t i = static_cast<size_t>(from) * 2; i < mix.size(); i += 2) {
    if (mix[i] != 0) return static_cast<long>(i / 2);
  }
  return -1;
}

TEST(QpzTempo, BarsAndBeatsFollowAnyTempo) {
  const std::string dir = qpz::test::TempDir("tempo-any");
  qpz::test::WriteWav(dir + "click.wav", 44100, 1, 16, std::vector<int16_t>(200, 10000));
  struct Case {
    const char* tempo;
    double bpm;
  };
  const Case cases[] = {{"tempo 40", 40}, {"tempo 92.5", 92.5}, {"tempo 140", 140},
                        {"tempo 123.4 tracks 48", 123.4}, {"tempo 300", 300}};
  for (const Case& c : cases) {
    // Clicks on the second beat of bar 1 and on the first of bar 3.
    WriteText(dir + "t.song", std::string(c.tempo) +
                                  "\nsample c click.wav\nplay c track 1 at 1:5\nplay c track 2 at 3:1\n");
    const ToolRun r = RunQpz("render t.song -o t.wav", dir, "QPZ_AUDIO=null");
    ASSERT_EQ(r.status, 0) << c.tempo << ": " << r.err;
    const double step = 44100.0 * 60 / (4 * c.bpm);
    const std::vector<int16_t> mix = Mix(dir + "t.wav");
    const long beat = std::lround(4 * step), bar3 = std::lround(32 * step);
    EXPECT_EQ(FirstSound(mix, 0), beat) << c.tempo;
    EXPECT_EQ(FirstSound(mix, beat + 200), bar3) << c.tempo;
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
    EXPECT_FALSE(fs::exists(dir + "t.wav")) << c.line;
  }
}

}  // namespace
