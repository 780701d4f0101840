// A whole arrangement mixed by driving the worker's passes, compared with a
// mix computed here independently from the files and the requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/expected_mix.h"
#include "engine/engine_state.h"
#include "engine/worker.h"
#include "platform/files.h"
#include "qpz32d5.h"
#include "support/sample_image.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

// Turns one table of requests into two results: APlay hands each row to the engine, and
// AddExpected adds the same row to plain 32-bit sums. The worker is stepped by hand, and each
// pass's finished frames are copied out of the ring before later passes can reuse the space. The
// comparison at the end is exact, with no tolerance, and covers only the frames that were copied.
class Arrangement : public DrivenEngine {};

TEST_F(Arrangement, MixedRingEqualsTheIndependentMix) {
  const std::string dir = TempDir("arrangement");
  // Sources: every rate, depth and channel count, two compressed files.
  Source longMono{44100, 1, 16, Tone(44100 * 10, 441, 2000), {}};
  Source mono22{22050, 1, 16, Tone(22050 * 3, 150, 1500), {}};
  Source mono11x8{11025, 1, 8, Tone(11025 * 4, 60, 4000), {}};
  Source stereo44{44100, 2, 16, Tone(44100 * 2, 300, 1800, 2), {}};
  Source stereo22x8{22050, 2, 8, Tone(22050 * 2, 90, 3000, 2), {}};
  Source stereo11{11025, 2, 16, Tone(11025 * 5, 77, 1200, 2), {}};
  Source small{44100, 1, 16, Tone(20000, 100, 1000), {}};
  Source comp1, comp2;
  comp1.compressed = MakeCompressedImage("c1", 0, 300, MixedCodeStream(11, 44100 * 3, 300));
  comp2.compressed = MakeCompressedImage("c2", 0, -200, MixedCodeStream(12, 300000, -200));
  std::vector<std::pair<const Source*, std::string>> files;
  // Writes each source once and finds it again by address, so a source used by several requests
  // shares one file. The number is the count of files so far: longMono becomes s0.wav and comp1,
  // the fifth new source, s4.qpz.
  auto path = [&](const Source& s) {
    for (auto& f : files)
      if (f.first == &s) return f.second;
    const std::string p = dir + "s" + std::to_string(files.size()) + (s.compressed.empty() ? ".wav" : ".qpz");
    if (s.compressed.empty()) WriteWav(p, s.rate, s.channels, s.bits, s.samples);
    else WriteBytes(p, s.compressed);
    files.emplace_back(&s, p);
    return p;
  };
  // A host file holding the small source at an offset.
  std::vector<uint8_t> container(1000, 0x7F);
  const auto smallImage = MakeWav(44100, 1, 16, small.samples);
  // The complete WAV image, header included, begins at byte 1000, the same offset that the
  // hostRegion request passes to APlay with the image's size.
  container.insert(container.end(), smallImage.begin(), smallImage.end());
  WriteBytes(dir + "container.bin", container);
  const plat::FileHandle host = plat::FileOpen((dir + "container.bin").c_str(), plat::kAccessRead,
                                               plat::kShareRead, plat::Creation::kOpenExisting);
  ASSERT_TRUE(plat::IsFile(host));

  const std::vector<Request> requests = {
      {0, 0, 0, 0, 256, 128, &longMono},
      {1, 40000, 300000, 0, 200, 60, &mono22},
      {2, 100000, 0, 1000, 256, 200, &mono11x8},
      {3, 8, 2, 0, 128, 128, &stereo44},
      {4, 20000, 0, 40000, 256, 128, &comp1},
      {5, 300000, 3, 0, 256, 5, &comp2},
      {6, 50000, 100000, 0, 256, 128, &small, 9},
      {6, 250000, 0, 0, 300, 128, &small, 9},  // reused from the data area
      {7, 1200000, 0, 0, 256, 128, &small, 0, true},
      {8, 200000, 0, 0, 256, 250, &stereo22x8},
      {9, 0, 1600000, 0, 256, 128, &stereo11},
      {10, 1000000, 0, 444, 256, 100, &comp1},
      {11, 500000, 0, 0, 256, 230, &longMono},
  };
  for (const Request& r : requests) {
    // Pan belongs to the track, not the request, so rows that share a track need the same pan;
    // both rows on track 6 use 128.
    AMitte(r.track, r.pan);
    if (r.hostRegion) {
      static const int16_t region = 0;
      APlay(r.sampleId, host, 0, static_cast<int32_t>(smallImage.size()), 1000, reinterpret_cast<intptr_t>(&region), "",
            r.track, r.start, r.length, r.offset, r.volume);
    } else {
      static const int16_t named = 99;
      APlay(r.sampleId, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), path(*r.source).c_str(), r.track, r.start,
            r.length, r.offset, r.volume);
    }
  }
  // This file is never written and has no row in the table, so any sound from track 12 would show
  // up as a mismatch.
  PPlay((dir + "missing.wav").c_str(), 12, 0, 0, 0, 256);

  const int32_t playEnd = 2600000;
  gEngine.CaptureMode = 1;  // the test is the clock
  Start(playEnd);
  MixOn();
  const int64_t frames = playEnd / 4;
  std::vector<int16_t> gotL(static_cast<size_t>(frames)), gotR(static_cast<size_t>(frames));
  int32_t captured = 0;
  // The pass limit ends the loop if mixing stalls; the assertion on captured then fails.
  for (int pass = 0; pass < 5000 && captured < playEnd - 100000; ++pass) {
    WorkerPass();
    const int32_t mixed = gEngine.transport.MixedTo;
    // Only frames finished since the last pass are read. RingAt wraps the frame number, so a frame
    // read too late would return newer audio.
    for (int32_t f = captured / 4; f < mixed / 4 && f < frames; ++f) {
      gotL[static_cast<size_t>(f)] = RingAt(f, 0);
      gotR[static_cast<size_t>(f)] = RingAt(f, 1);
    }
    // Rounds down to whole four-byte frames, 1003 to 1000, and never moves backwards.
    if (mixed > captured) captured = mixed / 4 * 4;
    // Must follow the copy, so that the position given to the transport never passes what the test
    // has read.
    gEngine.transport.DrumRenderPos = captured;
  }
  ASSERT_GE(captured, playEnd - 100000);
  EXPECT_EQ(gEngine.transport.OverloadCount, 0);

  std::vector<int32_t> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  for (const Request& r : requests) AddExpected(r, left, right);
  int mismatches = 0;
  for (int64_t f = 0; f < captured / 4; ++f) {
    const auto e = static_cast<size_t>(f);
    // Clamps once, after the requests are summed: 30000 + 10000 - 10000 stays 30000, while
    // clamping after each addition would give 22767.
    const int16_t el = static_cast<int16_t>(std::clamp(left[e], -32768, 32767));
    const int16_t er = static_cast<int16_t>(std::clamp(right[e], -32768, 32767));
    if (gotL[e] != el || gotR[e] != er) {
      if (++mismatches <= 10) ADD_FAILURE() << "frame " << f << ": got " << gotL[e] << "/" << gotR[e] << ", expected " << el << "/" << er;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The track volumes and pans go back for the next tests.
  for (int t = 0; t < 13; ++t) AMitte(t, 128);
  gEngine.CaptureMode = 0;
  plat::FileClose(host);
  (void)QPZ_NO_END;
}

}  // namespace
}  // namespace qpz::test
