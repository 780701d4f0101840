// A whole arrangement exported through the public exports, with the worker
// thread running, compared sample for sample with the independent mix.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/expected_mix.h"
#include "qpz32d5.h"
#include "support/sample_image.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

// What one run leaves to check: the file's bytes and the engine's OverloadCount, taken before
// AEnd.
struct Export {
  std::vector<uint8_t> file;
  int32_t overloads = 0;
};

// Queues the requests, exports `length` bytes and returns the file; the
// engine is started with `inits` calls of AInit.
Export RunExport(const std::vector<Request>& requests, const std::vector<std::string>& paths, int32_t length,
                 const std::string& out, int inits = 1) {
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
  for (int i = 0; i < inits; ++i) EXPECT_EQ(AInit(0) & 0x01, 0);
  static const int16_t named = 99;
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    // paths[i] belongs to requests[i]. The track's pan is set before its request is queued, and
    // all requests are queued before the export and the transport start.
    AMitte(r.track, r.pan);
    APlay(r.sampleId, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), paths[i].c_str(), r.track, r.start, r.length,
          r.offset, r.volume);
  }
  AExport(out.c_str(), length);
  AStart(length);
  RWaveParam(50, 1);
  // The export clock reports its progress; give up after 20 s rather
  // than hang (the export itself takes a fraction of a second).
  const int32_t endMs = length / 882 * 5;
  // At 44100 stereo 16-bit frames a second 882 bytes last 5 ms, so 2000000 bytes give 2267 * 5 =
  // 11335 ms. Dividing first rounds down, which keeps the target from lying past the export's end.
  for (int i = 0; i < 20000 && AGetTime(1) < endMs; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Export result;
  result.overloads = gEngine.transport.OverloadCount;
  AExport("", 0);
  // Tracks 0 to 15 go back to the centre pan, so that the next run does not depend on this one's
  // pans.
  for (int t = 0; t < 16; ++t) AMitte(t, 128);
  AEnd();
  result.file = ReadBytes(out);
  return result;
}

TEST(ExportArrangement, FileEqualsTheIndependentMixAndRepeatsExactly) {
  const std::string dir = TempDir("export-arr");
  Source longMono{44100, 1, 16, Tone(44100 * 6, 441, 2000), {}};
  Source mono22{22050, 1, 16, Tone(22050 * 3, 150, 1500), {}};
  Source mono11x8{11025, 1, 8, Tone(11025 * 4, 60, 4000), {}};
  Source stereo44{44100, 2, 16, Tone(44100 * 2, 300, 1800, 2), {}};
  Source stereo22x8{22050, 2, 8, Tone(22050 * 2, 90, 3000, 2), {}};
  Source stereo11{11025, 2, 16, Tone(11025 * 3, 77, 1200, 2), {}};
  Source small{44100, 1, 16, Tone(20000, 100, 1000), {}};
  // A non-empty compressed image is what marks a source as compressed, both here and in
  // AddExpected; its samples stay empty.
  Source comp;
  comp.compressed = MakeCompressedImage("comp", 0, 300, MixedCodeStream(21, 44100 * 3, 300));
  const std::vector<std::pair<const Source*, std::string>> files = {
      {&longMono, "a.wav"}, {&mono22, "b.wav"}, {&mono11x8, "c.wav"}, {&stereo44, "d.wav"},
      {&stereo22x8, "e.wav"}, {&stereo11, "f.wav"}, {&small, "g.wav"},  {&comp, "h.qpz"}};
  for (const auto& [s, name] : files) {
    if (s->compressed.empty()) WriteWav(dir + name, s->rate, s->channels, s->bits, s->samples);
    else WriteBytes(dir + name, s->compressed);
  }
  // Finds a source by its address, so the requests must point at these very objects and not at
  // copies.
  auto pathOf = [&](const Source* s) {
    for (const auto& [src, name] : files)
      if (src == s) return dir + name;
    return std::string();
  };
  // Start, length and offset are bytes of the stereo 16-bit stream, 4 to a frame: start 40000 is
  // frame 10000. Length 0, or 2 on track 3, is under one frame and plays to the source's end. Pan
  // 250 is right only, 10 left only and 128 centre; volume 300 amplifies by 300 / 256.
  const std::vector<Request> requests = {
      {0, 0, 0, 0, 256, 128, &longMono},
      {1, 40000, 300000, 0, 200, 60, &mono22},
      {2, 100000, 0, 1000, 256, 200, &mono11x8},
      {3, 8, 2, 0, 128, 128, &stereo44},
      {4, 20000, 0, 40000, 256, 128, &comp},
      {5, 50000, 100000, 0, 256, 128, &small, 9},
      {5, 250000, 0, 0, 300, 128, &small, 9},  // the small file reused from the data area
      {6, 200000, 0, 0, 256, 250, &stereo22x8},
      {7, 0, 1600000, 0, 256, 10, &stereo11},
      {8, 900000, 0, 444, 256, 100, &comp},
      {9, 500000, 0, 0, 256, 230, &longMono},
  };
  std::vector<std::string> paths;
  for (const Request& r : requests) paths.push_back(pathOf(r.source));

  const int32_t length = 2000000;
  const Export first = RunExport(requests, paths, length, dir + "first.wav");
  // Stops here on a wrong size, since the loop below reads up to byte 44 + length.
  ASSERT_EQ(first.file.size(), 44u + length);
  // Offset 40 holds the data size and offset 4 the file size less 8 bytes: 2000000 and 2000036.
  EXPECT_EQ(Le32(first.file, 40), static_cast<uint32_t>(length));
  EXPECT_EQ(Le32(first.file, 4), static_cast<uint32_t>(length) + 36);
  EXPECT_EQ(first.overloads, 0) << "no request is dropped for lateness in an export";

  std::vector<int16_t> left, right;
  ExpectedMix(requests, length / 4, left, right);
  int mismatches = 0;
  for (int32_t f = 0; f < length / 4; ++f) {
    const auto gotL = static_cast<int16_t>(Le16(first.file, 44 + 4 * static_cast<size_t>(f)));
    const auto gotR = static_cast<int16_t>(Le16(first.file, 46 + 4 * static_cast<size_t>(f)));
    if (gotL != left[static_cast<size_t>(f)] || gotR != right[static_cast<size_t>(f)]) {
      // Every mismatch counts but only the first eight are printed; a mix shifted by one frame
      // could otherwise flood the log from 500000 frames.
      if (++mismatches <= 8) {
        ADD_FAILURE() << "frame " << f << ": got " << gotL << "/" << gotR << ", expected " << left[static_cast<size_t>(f)]
                      << "/" << right[static_cast<size_t>(f)];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);

  // The same arrangement again gives the same bytes.
  const Export second = RunExport(requests, paths, length, dir + "second.wav");
  // Shows that neither the worker's timing nor what the first run left in the engine changes the
  // result.
  EXPECT_TRUE(second.file == first.file);

  // A real reader accepts the file with the right length.
  const std::string cmd = "soxi -s '" + dir + "first.wav' 2>/dev/null";
  long frames = -1;
  // Without soxi the output holds no number, sscanf does not return 1, and the check gives way to
  // a log line.
  if (std::sscanf(qpz::test::RunCommand(cmd).out.c_str(), "%ld", &frames) == 1) EXPECT_EQ(frames, length / 4);
  else GTEST_LOG_(INFO) << "soxi not available";
}

// A second AInit while ready resets the track slots and keeps the buffers:
// compressed samples, small (read whole) and long (streamed), mix as after
// one AInit.
TEST(ExportArrangement, SecondInitKeepsCompressedSamplesMixing) {
  const std::string dir = TempDir("export-reinit");
  Source longComp, smallComp;
  longComp.compressed = MakeCompressedImage("long", 0, 300, MixedCodeStream(5, 44100 * 6, 300));
  smallComp.compressed = MakeCompressedImage("small", 0, -200, MixedCodeStream(6, 20000, -200));
  WriteBytes(dir + "long.qpz", longComp.compressed);
  WriteBytes(dir + "small.qpz", smallComp.compressed);
  const std::vector<Request> requests = {
      {0, 0, 0, 0, 256, 128, &longComp},
      {1, 40000, 0, 0, 256, 128, &smallComp},
  };
  const std::vector<std::string> paths = {dir + "long.qpz", dir + "small.qpz"};
  const int32_t length = 800000;
  const Export once = RunExport(requests, paths, length, dir + "once.wav");
  const Export twice = RunExport(requests, paths, length, dir + "twice.wav", 2);
  ASSERT_EQ(once.file.size(), 44u + length);
  size_t nonZero = 0;
  // Two silent files would also be equal, so more than half of the bytes must be non-zero.
  for (size_t i = 44; i < once.file.size(); ++i) nonZero += once.file[i] != 0;
  EXPECT_GT(nonZero, once.file.size() / 2);
  EXPECT_TRUE(twice.file == once.file) << "sizes " << twice.file.size() << " and " << once.file.size();
}

TEST(ExportArrangement, ExportsWithoutAnyRequestAsSilence) {
  const std::string out = TempDir("export-empty") + "silence.wav";
  // Even with nothing queued, the clock has to reach 400000 / 882 * 5 = 2265 ms for the wait to
  // end early.
  const Export e = RunExport({}, {}, 400000, out);
  ASSERT_EQ(e.file.size(), 44u + 400000u);
  // ASSERT stops at the first non-zero byte instead of reporting each one.
  for (size_t i = 44; i < e.file.size(); ++i) ASSERT_EQ(e.file[i], 0) << i;
}

}  // namespace
}  // namespace qpz::test
