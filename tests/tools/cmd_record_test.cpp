// qpz record with a WAV microphone that hears the count-in and then the
// song: the take lines up with qpz render of the same song.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

using qpz::test::RunQpz;
using qpz::test::ToolRun;

namespace {

// Files of `dir` whose names say they are a temporary output (".NAME.xxxxxx.part").
int TemporaryFiles(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".part") ++n;
  }
  return n;
}

// A signal without a period, so that one lag matches it best.
std::vector<int16_t> Noise(size_t frames, uint32_t seed) {
  std::vector<int16_t> s(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s[2 * i] = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 12000);
    s[2 * i + 1] = static_cast<int16_t>(-s[2 * i] / 2);
  }
  return s;
}

// The lag (take sample j ~ reference sample j + lag) within ±range that
// matches best over `window` samples.
int32_t BestLag(const std::vector<int16_t>& take, const std::vector<int16_t>& ref, int32_t range, int32_t window) {
  int32_t best = 0;
  double bestSum = -1e300;
  for (int32_t lag = -range; lag <= range; ++lag) {
    double sum = 0;
    for (int32_t j = range; j < range + window; ++j) {
      const int64_t r = j + lag;
      if (r < 0 || r >= static_cast<int64_t>(ref.size()) || j >= static_cast<int32_t>(take.size())) continue;
      sum += static_cast<double>(take[static_cast<size_t>(j)]) * ref[static_cast<size_t>(r)];
    }
    if (sum > bestSum) {
      bestSum = sum;
      best = lag;
    }
  }
  return best;
}

TEST(QpzRecord, TheTakeLinesUpWithTheRenderedSong) {
  QPZ_NEEDS_SOFT_SOUND();  // QPZ_AUDIO / --audio sinks, QPZ_AUDIO_IN
  const std::string dir = qpz::test::TempDir("record-take");
  qpz::test::WriteWav(dir + "a.wav", 44100, 2, 16, Noise(3 * 44100, 7));
  const std::string song = "sample a a.wav\nplay a track 1 at 0s\n";
  qpz::test::WriteBytes(dir + "s.song", std::vector<uint8_t>(song.begin(), song.end()));
  const ToolRun render = RunQpz("render s.song -o ref.wav", dir, "QPZ_AUDIO=null");
  ASSERT_EQ(render.status, 0) << render.err;
  const std::vector<int16_t> ref = qpz::test::ReadWavSamples16(dir + "ref.wav");
  std::vector<int16_t> refLeft;
  for (size_t i = 0; i < ref.size(); i += 2) refLeft.push_back(ref[i]);
  // The microphone hears one bar (140 bpm: 75 600 frames) of count-in, then
  // the song's left channel.
  std::vector<int16_t> mic(75600, 0);
  mic.insert(mic.end(), refLeft.begin(), refLeft.end());
  qpz::test::WriteWav(dir + "mic.wav", 44100, 1, 16, mic);

  const ToolRun r =
      RunQpz("record s.song -o take.wav", dir, "timeout 120 env QPZ_AUDIO=null QPZ_AUDIO_IN=wav:" + dir + "mic.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("qpz: recorded take.wav"), std::string::npos) << r.err;
  const std::vector<uint8_t> file = qpz::test::ReadBytes(dir + "take.wav");
  ASSERT_GT(file.size(), 44u);
  EXPECT_EQ(qpz::test::Le32(file, 40), file.size() - 44);
  EXPECT_EQ(qpz::test::Le16(file, 22), 1);
  EXPECT_EQ(TemporaryFiles(dir), 0);
  const std::vector<int16_t> take = qpz::test::ReadWavSamples16(dir + "take.wav");
  // About the song's length: recorded until the clock reached its end.
  EXPECT_GT(take.size(), refLeft.size() * 9 / 10);
  // Without the measured offset the take would lag by the count-in (75 600
  // samples). This microphone does not hear the output: it starts with the
  // input, and qpz starts the song once a collected bar is in the take, a
  // buffer or so (about 70 ms) later than the file's count-in; the offset
  // takes out the rest.
  const int32_t lag = BestLag(take, refLeft, 13230, 4410);
  EXPECT_LE(std::abs(lag), 8820) << "lag " << lag;
}

TEST(QpzRecord, RefusesWithoutAnInput) {
  QPZ_NEEDS_SOFT_SOUND();  // QPZ_AUDIO / --audio sinks, QPZ_AUDIO_IN
  const std::string dir = qpz::test::TempDir("record-noinput");
  qpz::test::WriteWav(dir + "a.wav", 44100, 2, 16, Noise(44100, 3));
  const std::string song = "sample a a.wav\nplay a track 1 at 0s\n";
  qpz::test::WriteBytes(dir + "s.song", std::vector<uint8_t>(song.begin(), song.end()));
  // An earlier take of that name stays as it was, and no temporary file remains.
  const std::vector<uint8_t> earlier = {'o', 'l', 'd'};
  qpz::test::WriteBytes(dir + "take.wav", earlier);
  const ToolRun r = RunQpz("record s.song -o take.wav", dir, "timeout 60 env QPZ_AUDIO=null QPZ_AUDIO_IN=none");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no sound input"), std::string::npos) << r.err;
  EXPECT_EQ(qpz::test::ReadBytes(dir + "take.wav"), earlier);
  EXPECT_EQ(TemporaryFiles(dir), 0);
  EXPECT_EQ(RunQpz("record s.song", dir).status, 1);
  EXPECT_EQ(RunQpz("record s.song -o s.song", dir).status, 2);
}

}  // namespace
