// The render counts its mix's clipped samples while the engine writes the
// file: the count equals a count of the finished file, whatever the pieces
// the file grew by, with a lead cut off and for a loop that is folded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "export_follower.h"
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

// The count of a block, against the plain one: lengths about its groups,
// blocks wholly at full scale (every sample of a group counts), one just
// below it, and the edges among noise; from an odd start too.
TEST(ExportFollower, ClippedInCountsEverySampleAtFullScale) {
  struct Fill {
    const char* name;
    std::vector<int16_t> (*make)(size_t);
  };
  const Fill fills[] = {
      {"top", [](size_t n) { return std::vector<int16_t>(n, 32767); }},
      {"bottom", [](size_t n) { return std::vector<int16_t>(n, -32768); }},
      {"one above the bottom", [](size_t n) { return std::vector<int16_t>(n, -32767); }},
      {"below full scale", [](size_t n) { return std::vector<int16_t>(n, 32766); }},
      {"noise and edges", LoudNoise},
  };
  for (const Fill& f : fills) {
    for (size_t n : {0, 1, 255, 256, 257, 511, 513, 70001}) {
      const std::vector<int16_t> v = f.make(n + 1);
      EXPECT_EQ(ClippedIn(v.data(), n), PlainClipped(std::vector<int16_t>(v.begin(), v.end() - 1), 0))
          << f.name << " " << n;
      EXPECT_EQ(ClippedIn(v.data() + 1, n), PlainClipped(v, 1)) << f.name << " from 1, " << n;
    }
  }
}

TEST(ExportFollower, CountsWhatTheFileGrewByInAnyPieces) {
  const std::string dir = qpz::test::TempDir("follower");
  const std::vector<int16_t> samples = LoudNoise(300001);
  const std::vector<uint8_t> wav = qpz::test::MakeWav(44100, 2, 16, samples);
  const size_t header = 44;
  struct Case {
    std::vector<size_t> pieces;  // bytes of the appends, repeated
    int64_t skip;                // data bytes of a lead
    bool catchEach;              // a look after every append, or once at the end
  };
  const Case cases[] = {
      {{1, 4093}, 0, false},    {{3, 1, 4096}, 0, true},   {{262145}, 0, true},  {{7, 262144, 1}, 0, true},
      {{1000, 3}, 1764, true},  {{262144}, 524288, true},  {{5}, 600000, true},  {{600002}, 600002, true},
      // About the follower's own read of 64 KB: one byte short of it, one over.
      {{65535, 2}, 0, true},    {{65537}, 131072, true},   {{131073}, 65536, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "export.wav";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(wav.data(), 1, header, out);
    std::fflush(out);
    ExportFollower follower(path, c.skip);
    ASSERT_TRUE(follower.ok());
    size_t at = header;
    for (size_t k = 0; at < wav.size(); ++k) {
      const size_t n = std::min(c.pieces[k % c.pieces.size()], wav.size() - at);
      std::fwrite(wav.data() + at, 1, n, out);
      std::fflush(out);
      at += n;
      if (c.catchEach) {
        EXPECT_EQ(follower.Catch(), static_cast<int64_t>(at - header));
      }
    }
    std::fclose(out);
    follower.Wait(0);
    EXPECT_EQ(follower.Catch(), static_cast<int64_t>(wav.size() - header));
    EXPECT_EQ(follower.Clipped(), PlainClipped(samples, static_cast<size_t>(c.skip / 2))) << c.skip;
    if (c.skip == 0) {
      EXPECT_EQ(follower.Clipped(), CountClipped(path));
    }
  }
}

TEST(ExportFollower, AFileThatCannotBeOpenedIsNotFollowed) {
  const std::string dir = qpz::test::TempDir("follower-missing");
  ExportFollower follower(dir + "missing.wav", 0);
  EXPECT_FALSE(follower.ok());
  EXPECT_EQ(follower.Catch(), 0);
  follower.Wait(0);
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

TEST(ExportFollower, TheRendersCountIsTheCountOfItsFile) {
  const std::string dir = qpz::test::TempDir("follower-render");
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
TEST(ExportFollower, HitsQueuedWhileTheExportRunsAreAllMixed) {
  const std::string dir = qpz::test::TempDir("follower-gate");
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
