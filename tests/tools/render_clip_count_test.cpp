// The render's count of its mix's clipped samples (the engine's, kept as it
// appends the mix) equals a count of the finished file, with a lead cut off
// and for a loop that is folded, and takes in the hits queued while the
// export runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mix_file.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::tool {
namespace {

// Full scale as the report counts it, one by one.
int64_t PlainClipped(const std::vector<int16_t>& samples, size_t from) {
  int64_t n = 0;
  for (size_t i = from; i < samples.size(); ++i) n += samples[i] >= 32767 || samples[i] <= -32767;
  return n;
}

std::vector<int16_t> LoudNoise(size_t n) {
  std::vector<int16_t> v = qpz::test::Noise(n, 7, 32768);
  // The values at and next to full scale, where a count goes wrong first.
  const int16_t edges[] = {32767, -32768, -32767, 32766, -32766};
  for (size_t i = 0; i < n; i += 37) v[i] = edges[(i / 37) % 5];
  return v;
}

// The count of a finished file (a loop's fold, and a mix whose count was not
// kept), at lengths around the blocks it reads.
TEST(RenderClipCount, TheCountOfAFileIsAOneByOneCount) {
  const std::string dir = qpz::test::TempDir("clip-count-file");
  for (const size_t n : {size_t{0}, size_t{1}, size_t{65}, size_t{131072}, size_t{131073}, size_t{300001}}) {
    const std::vector<int16_t> samples = LoudNoise(n);
    const std::string path = dir + "mix.wav";
    qpz::test::WriteWav(path, 44100, 2, 16, samples);
    EXPECT_EQ(CountClipped(path), PlainClipped(samples, 0)) << n;
  }
}

// The count the done line gives ("..., N clipped samples)").
int64_t SaidClipped(const std::string& err) {
  const size_t word = err.find(" clipped sample");
  const size_t number = err.rfind(", ", word);
  if (word == std::string::npos || number == std::string::npos) return -1;
  return std::stoll(err.substr(number + 2, word - number - 2));
}

// Forty hits of 50 ms on one track after six seconds, most loud enough to
// clip: more than the engine queues at once, so the render queues the rest
// while the export runs, and a part from bar 4 needs the engine's lead of
// silence.
std::string HitsSong(const std::string& dir) {
  qpz::test::WriteWav(dir + "dc.wav", 44100, 1, 16, std::vector<int16_t>(2205, 20000));
  std::string song = "sample dc dc.wav\n";
  for (int i = 0; i < 40; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "play dc track 1 at %d.%ds volume %d\n", 6 + i / 10, i % 10, 2 + i % 7);
    song += line;
  }
  std::FILE* f = std::fopen((dir + "hits.song").c_str(), "wb");
  if (f == nullptr) return "";
  std::fputs(song.c_str(), f);
  std::fclose(f);
  return "hits.song";
}

TEST(RenderClipCount, TheRendersCountIsTheCountOfItsFile) {
  const std::string dir = qpz::test::TempDir("clip-count-render");
  ASSERT_EQ(HitsSong(dir), "hits.song");
  const char* parts[] = {"", "--from 4", "--from 4 --loop", "--bars 5:5 --loop", "--from 3 --gain -2"};
  for (const char* part : parts) {
    const test::ToolRun r = test::RunQpz(std::string("render hits.song -o out.wav ") + part, dir, "QPZ_AUDIO=null");
    ASSERT_EQ(r.status, 0) << part << ": " << r.err;
    const int64_t said = SaidClipped(r.err);
    EXPECT_GT(said, 0) << part << ": " << r.err;
    EXPECT_EQ(said, CountClipped(dir + "out.wav")) << part;
  }
}

// The render queues the hits past the engine's 28 while the export runs:
// every one of them is mixed, however fast the worker goes (on one
// processor the mix used to run past the late-queued hits: the 12 after the
// first 28 were lost, 88 200 clipped samples instead of 123 480).
TEST(RenderClipCount, HitsQueuedWhileTheExportRunsAreAllMixed) {
  const std::string dir = qpz::test::TempDir("clip-count-gate");
  ASSERT_EQ(HitsSong(dir), "hits.song");
  // On the first processor this process may use.
  const std::string pin =
      test::HaveCommand("taskset") ? "taskset -c \"$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')\" " : "";
  for (const char* part : {"", "--from 4"}) {
    const test::ToolRun r =
        test::RunQpz(std::string("render hits.song -o out.wav ") + part, dir, "QPZ_AUDIO=null " + pin);
    ASSERT_EQ(r.status, 0) << part << ": " << r.err;
    EXPECT_EQ(SaidClipped(r.err), 28 * 4410) << part << ": " << r.err;
  }
}

}  // namespace
}  // namespace qpz::tool
