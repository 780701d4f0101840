// The fill, the streaming pass for every voice kind, the loop stream and the
// capture.
#include <cstdlib>
#include <string>

#include "engine/engine_state.h"
#include "formats/step_table.h"
#include "output/capture.h"
#include "output/streaming.h"
#include "output/voice_rig.h"
#include "platform/files.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "support/wav_fixture.h"

using namespace qpz;
using qpz::test::Pattern;
using qpz::test::VoiceRig;

namespace {

// from and n count bytes, not samples, as in Ring; from + n must not exceed twice s.size().
std::vector<uint8_t> Bytes(const std::vector<int16_t>& s, size_t from, size_t n) {
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  return std::vector<uint8_t>(b + from, b + from + n);
}

// The ring is painted before PrepareVoice, because that call already writes 6000 bytes. The next
// 8000 straddle the end at 10000: 6000 to 9999 come from the source, 10000 to 13999 are zeros.
// Without the paint, an untouched ring could pass for written silence.
TEST_F(VoiceRig, FillSplitsDataAndSilenceAtTheEnd) {
  const std::vector<int16_t> src = Pattern(5000);  // 10 000 bytes
  DStartImpl(8);
  Paint(8, 0x55);
  V(8).end = 10000;
  PrepareVoice(src.data(), 6000, 0, 8);
  FillVoice(8000, 8);  // 4000 of data, then 4000 of silence
  EXPECT_EQ(V(8).written, 14000);
  EXPECT_EQ(Ring(8, 0, 10000), Bytes(src, 0, 10000));
  EXPECT_EQ(Ring(8, 10000, 4000), std::vector<uint8_t>(4000, 0));
  EXPECT_EQ(Ring(8, 14000, 2), std::vector<uint8_t>(2, 0x55));  // nothing beyond
  FillVoice(1000000, 8);  // clamped to one ring length, all silence
  EXPECT_EQ(V(8).written, 14000 + 151200);
}

TEST_F(VoiceRig, FinishedAfterTwoLengthsOfSilence) {
  const std::vector<int16_t> src = Pattern(5000);
  for (int32_t slot : {8, 6}) {
    DStartImpl(slot);
    V(slot).end = 10000;
    PrepareVoice(src.data(), 10000, 0, slot);
    const int32_t length = V(slot).length;
    // Voice 8 has to count 10000 + 2 * 151200 = 312400 bytes. From 10000 in steps of 3000, the
    // loop leaves at 313000. finished is checked before each fill, so the fill that crosses the
    // mark may set it already or leave it to the extra fill below.
    while (V(slot).written < 10000 + 2 * length) {
      EXPECT_EQ(V(slot).finished, 0) << slot << " " << V(slot).written;
      FillVoice(3000, slot);
    }
    FillVoice(3000, slot);
    EXPECT_EQ(V(slot).finished, slot == 6 ? 0 : 1) << slot;  // slot 6 stays open
  }
  EXPECT_EQ(V(8).length, 151200);
}

// Both voices have their end at 100 and still take 30000 source bytes: voice 9 through the third
// argument of PrepareVoice, voice 10 through its mode. The mode has to be set first, since
// PrepareVoice does the write that is checked.
TEST_F(VoiceRig, ContinuousAndPlayerVoicesWriteOnlyData) {
  const std::vector<int16_t> src = Pattern(20000);
  DStartImpl(9);
  V(9).end = 100;
  PrepareVoice(src.data(), 30000, 1, 9);
  EXPECT_EQ(Ring(9, 0, 30000), Bytes(src, 0, 30000));
  DStartImpl(10);
  V(10).end = 100;
  V(10).mode = kModePlayer;
  PrepareVoice(src.data(), 30000, 0, 10);
  EXPECT_EQ(Ring(10, 0, 30000), Bytes(src, 0, 30000));
}

TEST_F(VoiceRig, FillWrapsInTheRing) {
  const std::vector<int16_t> src = Pattern(100000);
  DStartImpl(8);  // 151 200 bytes
  PrepareVoice(src.data(), 150000, 1, 8);
  FillVoice(3000, 8);
  EXPECT_EQ(Ring(8, 150000, 1200), Bytes(src, 150000, 1200));
  EXPECT_EQ(Ring(8, 0, 1800), Bytes(src, 151200, 1800));
}

// DStartImpl(0) only opens the device; StartLoopStream brings up voice 2 itself and writes up to
// the limit of 20000. After that the nearer of writeLimit and position + length - margin bounds
// the passes.
TEST_F(VoiceRig, LoopStreamNeverWritesPastTheWriteLimit) {
  std::vector<int16_t> ring = Pattern(200000);  // 400 000 bytes
  DStartImpl(0);
  StartLoopStream(ring.data(), 400000, 20000, 1, 2);
  VoiceBuffer& v = V(2);
  EXPECT_EQ(v.written, 20000);
  EXPECT_EQ(v.loopLength, 400000);
  DPlayUpdatePass();
  EXPECT_EQ(v.written, 20000);
  v.writeLimit = 30000;
  DPlayUpdatePass();
  EXPECT_EQ(v.written, 30000);
  v.writeLimit = 34000;  // 4000 due: under the minimum
  DPlayUpdatePass();
  EXPECT_EQ(v.written, 30000);
  v.writeLimit = 1000000;
  DPlayUpdatePass();
  EXPECT_EQ(v.written, 151200 - 9240);  // one length less the margin ahead
  EXPECT_EQ(Ring(2, 0, 141960), Bytes(ring, 0, 141960));
}

// The loop length of 50000 caps each write. The voice may run to 141960, so it gets 50000 at the
// start, then 50000 and 41960 in two passes.
TEST_F(VoiceRig, LoopStreamWrapsItsSourceRing) {
  std::vector<int16_t> ring = Pattern(25000);  // 50 000 bytes, shorter than the voice
  DStartImpl(0);
  StartLoopStream(ring.data(), 50000, kNoEnd, 1, 2);
  VoiceBuffer& v = V(2);
  EXPECT_EQ(v.written, 50000);
  DPlayUpdatePass();  // 91 960 due, one ring at most
  EXPECT_EQ(v.written, 100000);
  DPlayUpdatePass();
  EXPECT_EQ(v.written, 141960);
  EXPECT_EQ(Ring(2, 50000, 50000), Bytes(ring, 0, 50000));
  EXPECT_EQ(Ring(2, 100000, 41960), Bytes(ring, 0, 41960));
  // Played: the voice keeps its distance ahead of the clock.
  plat::AdvanceManualSound(20000);
  // 20000 stereo frames are 80000 bytes, so 80000 are due: 50000 in this pass and 30000 in the
  // next.
  DPlayUpdatePass();
  EXPECT_EQ(v.written, 141960 + 50000);  // at most one source ring per pass
  DPlayUpdatePass();
  EXPECT_EQ(v.position, 80000);
  EXPECT_EQ(v.written, 80000 + 141960);
  // Position 141960 is byte 41960 of the third turn of the source, so 8040 bytes reach its end and
  // 41960 follow from its start. The voice ring wraps at another place, after 9240 bytes, and Ring
  // joins the two parts.
  std::vector<uint8_t> expect = Bytes(ring, 41960, 8040);
  const std::vector<uint8_t> more = Bytes(ring, 0, 50000 - 8040);
  expect.insert(expect.end(), more.begin(), more.end());
  EXPECT_EQ(Ring(2, 141960, 50000), expect);
}

TEST_F(VoiceRig, ArrangementRingRepeatsWhileTheMixStepIsOff) {
  std::vector<int16_t> ring = Pattern(400000);
  DStartImpl(0);
  StartLoopStream(ring.data(), 800000, kNoEnd, 1, 1);
  const int32_t first = V(1).written;
  EXPECT_EQ(first, 302400 - 9240);
  plat::AdvanceManualSound(50000);
  DPlayUpdatePass();
  EXPECT_EQ(V(1).written, first);  // position stays at the published one
  // With the mix step on, the first pass still works from the old position and publishes the new
  // one, so written moves only in the second.
  gEngine.params.ParamTable[50] = 1;
  DPlayUpdatePass();  // publishes 200 000
  DPlayUpdatePass();  // and fills behind it
  EXPECT_EQ(V(1).written, first + 200000);
}

TEST_F(VoiceRig, FileVoiceIsPaddedAndTheFileIsClosedWhenFinished) {
  static int32_t closed = 0;
  // closed is static so that the lambda reaches it without a capture. The hook acts only when
  // finished is 1, then releases the voice and clears file.
  Hooks().closeFilePlayer = [](int32_t slot) {
    if (V(slot).finished == 1) {
      ++closed;
      ReleaseVoice(slot);
      V(slot).file = 0;
    }
  };
  const std::vector<int16_t> src = Pattern(5000);
  DStartImpl(8);
  VoiceBuffer& v = V(8);
  v.end = 10000;
  v.origin = src.data();
  PrepareVoice(src.data(), 10000, 0, 8);
  v.file = 77;
  PlayVoice(8);
  // Each turn plays 10000 bytes. The voice finishes after 312400 written bytes and is filled
  // 141960 ahead of the clock, so about 18 turns are enough; the bound of 200 ends a run in which
  // the hook never acts.
  for (int i = 0; i < 200 && closed == 0; ++i) {
    plat::AdvanceManualSound(5000);
    DPlayUpdatePass();
  }
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(v.created, 0);
}

// The drum machine's ring and renderer, seen through the hooks.
struct DrumSpy {
  // Must not be resized while a voice streams from it, since the drumRing hook gives out its data
  // pointer.
  static std::vector<int16_t> ring;
  // One pair per renderDrums call, in order: the byte count and the written total passed in.
  static std::vector<std::pair<int32_t, int32_t>> renders;
};
std::vector<int16_t> DrumSpy::ring;
std::vector<std::pair<int32_t, int32_t>> DrumSpy::renders;

// ringBytes has to be even, as it is halved to samples. The renders are cleared because static
// storage keeps the calls of an earlier test.
void HookDrums(int32_t ringBytes) {
  DrumSpy::ring = Pattern(static_cast<size_t>(ringBytes / 2));
  DrumSpy::renders.clear();
  Hooks().drumRing = [] { return DrumSpy::ring.data(); };
  Hooks().drumRingBytes = [] { return static_cast<int32_t>(DrumSpy::ring.size() * 2); };
  Hooks().renderDrums = [](int32_t bytes, int32_t written) { DrumSpy::renders.emplace_back(bytes, written); };
}

TEST_F(VoiceRig, DrumVoiceWritesOneWholeStepPerPass) {
  const int32_t step = gEngine.grid.StepBytes;
  HookDrums(6 * step);
  DStartImpl(3);
  VoiceBuffer& v = V(3);
  PrepareVoice(DrumSpy::ring.data(), 0, 0, 3);
  v.mode = kModeDrums;
  // With this margin and position 0 the voice may be written up to 84400, so a written of 84400 -
  // due leaves exactly due bytes.
  v.margin = v.length - 84400;
  struct Case {
    int32_t due, wrote;
  };
  // More than a step has to be due: exactly one step writes nothing, one byte more writes a step,
  // and 84400 still writes a single step.
  const Case cases[] = {{step - 1, 0}, {step, 0}, {step + 1, step}, {84400, step}};
  for (const Case& c : cases) {
    v.written = 84400 - c.due;
    DPlayUpdatePass();
    EXPECT_EQ(v.written, 84400 - c.due + c.wrote) << c.due;
  }
  gEngine.CaptureMode = 1;  // a mix export renders the drums itself
  const int32_t before = v.written;
  DPlayUpdatePass();
  EXPECT_EQ(v.written, before);
}

TEST_F(VoiceRig, DrumVoiceWrapsItsRingWithinTheStep) {
  const int32_t step = gEngine.grid.StepBytes;
  HookDrums(3 * step + 1000);
  DStartImpl(3);
  VoiceBuffer& v = V(3);
  PrepareVoice(DrumSpy::ring.data(), 0, 0, 3);
  v.mode = kModeDrums;
  v.margin = v.length - 84400;
  for (int i = 0; i < 4; ++i) DPlayUpdatePass();
  // Three passes render a whole step each. The fourth starts 1000 bytes before the end of the drum
  // ring and needs two renders, the second with a written total already advanced by 1000.
  ASSERT_EQ(DrumSpy::renders.size(), 5u);
  EXPECT_EQ(DrumSpy::renders[3], std::make_pair(1000, 3 * step));  // to the ring end
  EXPECT_EQ(DrumSpy::renders[4], std::make_pair(step - 1000, 3 * step + 1000));
  EXPECT_EQ(v.written, 4 * step);
  EXPECT_EQ(Ring(3, 3 * step + 1000, step - 1000), Bytes(DrumSpy::ring, 0, step - 1000));
}

struct PlayerSpy {
  static std::vector<int16_t> wet;
  static std::vector<int32_t> produced;
  static int32_t peak;
  static int32_t effectSets;
};
std::vector<int16_t> PlayerSpy::wet;
std::vector<int32_t> PlayerSpy::produced;
int32_t PlayerSpy::peak = 0;
int32_t PlayerSpy::effectSets = 0;

TEST_F(VoiceRig, PlayerVoiceProducesOnDemandAndWraps) {
  PlayerSpy::wet = Pattern(30000);  // R = 60 000 bytes
  // Pattern stays at or below 20256, so a peak of 31000 can only come from this sample, and its
  // sign shows that the absolute value is taken.
  PlayerSpy::wet[16] = -31000;      // a peak at byte 32, probed from position 0
  PlayerSpy::produced.clear();
  Hooks().wetRing = [] { return PlayerSpy::wet.data(); };
  Hooks().wetRingBytes = [] { return static_cast<int32_t>(PlayerSpy::wet.size() * 2); };
  Hooks().produceWet = [](int32_t bytes, int32_t) { PlayerSpy::produced.push_back(bytes); };
  Hooks().setSamplePeak = [](int32_t p) { PlayerSpy::peak = p; };
  Hooks().playerEffectSet = [] { ++PlayerSpy::effectSets; };
  DStartImpl(4);
  VoiceBuffer& v = V(4);
  PrepareVoice(PlayerSpy::wet.data(), 0, 0, 4);
  v.mode = kModePlayer;
  v.margin = v.length - 52200;
  PlayVoice(4);
  DPlayUpdatePass();
  EXPECT_EQ(PlayerSpy::produced, (std::vector<int32_t>{52200}));
  EXPECT_EQ(PlayerSpy::peak, 31000);
  plat::AdvanceManualSound(10000);  // 20 000 mono bytes played
  DPlayUpdatePass();
  // 20000 bytes are due from 52200. The wet ring ends at 60000, so 7800 are produced up to there
  // and 12200 from its start.
  EXPECT_EQ(PlayerSpy::produced, (std::vector<int32_t>{52200, 7800, 12200}));
  EXPECT_EQ(v.written, 72200);
  EXPECT_EQ(PlayerSpy::effectSets, 2);
  EXPECT_EQ(Ring(4, 60000, 12200), Bytes(PlayerSpy::wet, 0, 12200));
  v.written = v.position + v.length - v.margin - 256;  // 256 due: not enough
  DPlayUpdatePass();
  EXPECT_EQ(PlayerSpy::produced.size(), 3u);
}

TEST_F(VoiceRig, PassRefusesWithoutLocksOrWhileRecording) {
  EXPECT_EQ(DPlayUpdatePass(), 1);  // device closed
  DStartImpl(0);
  EXPECT_EQ(DPlayUpdatePass(), 1);
  gEngine.sound.RecordingActive = 1;
  EXPECT_EQ(DPlayUpdatePass(), 1);
  EXPECT_EQ(DStartImpl(5), gEngine.StatusWord);
  EXPECT_EQ(V(5).created, 0);
  gEngine.sound.RecordingActive = 0;
  // A result of 0 stands for a missing voice table or missing locks; a closed device and recording
  // both give 1. This flag is restored before LocksReady is cleared, so that each 0 has one cause.
  gEngine.sound.VoicesInitialised = 0;
  EXPECT_EQ(DPlayUpdatePass(), 0);
  gEngine.sound.VoicesInitialised = 1;
  gEngine.worker.LocksReady = 0;
  EXPECT_EQ(DPlayUpdatePass(), 0);
  gEngine.worker.LocksReady = 1;
}

// The capture encoder against a direct reading of its rule.
uint8_t Code(int32_t a, int32_t b, int16_t& running) {
  // The average is cut to 14 bits: 4000 and 4400 give 4200, then 4203 >> 2 = 1050. Full scale
  // skips the added 3, because 32770 >> 2 would be 8192, one too many.
  int32_t v = (a + b) >> 1;
  v = v > 32764 ? 32767 : v + 3;
  v >>= 2;
  const int16_t* steps = StepTable();
  int32_t code = NearestStep(v - running);
  auto out = [&](int32_t c) { return std::abs(running + steps[c]) >= 8192; };
  // 255 is handled first, so code + 1 stays a valid index. Otherwise the next code up is tried,
  // and the one below is taken if that is out too; codes 0 and 1 always move up.
  if (out(code)) code = code == 255 ? 254 : (out(code + 1) && code + 1 > 2 ? code - 1 : code + 1);
  // The running value follows the coded step, not the true sample, so the next difference takes in
  // this one's error. Each channel needs its own.
  running = static_cast<int16_t>(running + StepTable()[code]);
  return static_cast<uint8_t>(code);
}

// Call this before PrepareVoice, whose bytes are captured too.
std::string MakeCaptureFile(int32_t slot) {
  const std::string path = qpz::test::TempDir("capture") + "capture.bin";
  qpz::test::WriteBytes(path, {});
  std::snprintf(gEngine.sound.CaptureFile, sizeof gEngine.sound.CaptureFile, "%s", path.c_str());
  gEngine.sound.CaptureSlot = slot;
  gEngine.sound.CapturedBytes = 0;
  return path;
}

TEST_F(VoiceRig, CaptureOfTheArrangementVoiceCodesHalfRate) {
  const std::string path = MakeCaptureFile(1);
  // Interleaved stereo: each pair of frames becomes one left and one right code. The last frame,
  // 123 and 6, is never filled and must not enter the average of the odd frame before it.
  const std::vector<int16_t> src = {4000, -800, 4400, -1000, 20000, 32767, 20000, 32767, -7000, 5, 123, 6};
  DStartImpl(1);
  PrepareVoice(src.data(), 0, 1, 1);
  FillVoice(8, 1);
  std::vector<uint8_t> codes = qpz::test::ReadBytes(path);
  int16_t left = 0, right = 0;
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], Code(4000, 4400, left));
  EXPECT_EQ(codes[1], Code(-800, -1000, right));
  FillVoice(12, 1);  // a source outside the mix ring: the last frame stands in
  codes = qpz::test::ReadBytes(path);
  ASSERT_EQ(codes.size(), 6u);
  EXPECT_EQ(codes[2], Code(20000, 20000, left));
  EXPECT_EQ(codes[3], Code(32767, 32767, right));
  EXPECT_EQ(codes[4], Code(-7000, -7000, left));
  EXPECT_EQ(codes[5], Code(5, 5, right));
  // Counts source bytes, 8 + 12, not the 6 codes in the file.
  EXPECT_EQ(gEngine.sound.CapturedBytes, 20);
  EXPECT_EQ(gEngine.sound.CaptureLeft, left);
  EXPECT_EQ(gEngine.sound.CaptureRight, right);
}

TEST_F(VoiceRig, EncoderReadsTheMixRingSlackOnlyInsideTheRingBlock) {
  std::vector<int16_t> block = {100, 200, 300, 400, 500, 600, 700, 800};
  // The rig does not restore these two fields, so the test does; otherwise MixRingBlock would
  // point into a destroyed vector.
  uint8_t* savedBlock = gEngine.buffers.MixRingBlock;
  const int32_t savedBytes = gEngine.buffers.MixRingBlockBytes;
  gEngine.buffers.MixRingBlock = reinterpret_cast<uint8_t*>(block.data());
  gEngine.buffers.MixRingBlockBytes = 16;
  const std::string path = MakeCaptureFile(1);
  intptr_t f = plat::FileOpen(path.c_str(), plat::kAccessWrite, plat::kShareRead, plat::Creation::kOpenExisting);
  // 12 bytes are three frames. The fourth, 700 and 800 at bytes 12 to 15, still lies inside the
  // 16-byte block and completes the second pair.
  EXPECT_EQ(EncodeCapture(f, block.data(), 12), 12);
  gEngine.buffers.MixRingBlockBytes = 12;  // the frame after lies outside: the group's first stands in
  EXPECT_EQ(EncodeCapture(f, block.data(), 12), 12);
  plat::FileClose(f);
  gEngine.buffers.MixRingBlock = savedBlock;
  gEngine.buffers.MixRingBlockBytes = savedBytes;
  const std::vector<uint8_t> codes = qpz::test::ReadBytes(path);
  ASSERT_EQ(codes.size(), 8u);
  int16_t left = 0, right = 0;
  EXPECT_EQ(codes[0], Code(100, 300, left));
  EXPECT_EQ(codes[1], Code(200, 400, right));
  EXPECT_EQ(codes[2], Code(500, 700, left));
  EXPECT_EQ(codes[3], Code(600, 800, right));
  EXPECT_EQ(codes[4], Code(100, 300, left));
  EXPECT_EQ(codes[5], Code(200, 400, right));
  EXPECT_EQ(codes[6], Code(500, 500, left));
  EXPECT_EQ(codes[7], Code(600, 600, right));
}

// A mono voice is stored as plain bytes, without averaging or codes: 4000 from PrepareVoice and
// 1000 from FillVoice.
TEST_F(VoiceRig, CaptureOfAMonoVoiceIsRawAndSkipsSilence) {
  const std::string path = MakeCaptureFile(5);
  const std::vector<int16_t> src = Pattern(3000);
  DStartImpl(5);
  V(5).end = 5000;
  PrepareVoice(src.data(), 4000, 0, 5);
  FillVoice(4000, 5);  // 1000 data, 3000 silence
  EXPECT_EQ(qpz::test::ReadBytes(path), Bytes(src, 0, 5000));
  EXPECT_EQ(gEngine.sound.CapturedBytes, 5000);
}

TEST_F(VoiceRig, CaptureWithoutItsFileStillCounts) {
  MakeCaptureFile(1);
  // Only the path is replaced; the slot and the zeroed counter from MakeCaptureFile stay in force.
  std::snprintf(gEngine.sound.CaptureFile, sizeof gEngine.sound.CaptureFile, "%s", "/nonexistent/dir/cap.bin");
  const std::vector<int16_t> src = {4000, 4000, 4000, 4000};
  DStartImpl(1);
  PrepareVoice(src.data(), 8, 1, 1);
  EXPECT_EQ(gEngine.sound.CapturedBytes, 8);
  EXPECT_NE(gEngine.sound.CaptureLeft, 0);  // the encoder moved on all the same
}

}  // namespace
