// REffekt: the keyword table in order and without letter case, what each
// keyword stores or returns, the ring clearing of the stage switches, the
// loop-mode reload, the file-name keyword (render and capture) and the end
// of a capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/chain_model.h"
#include "effects/effect_chain.h"
#include "effects/effect_keywords.h"
#include "engine/engine_state.h"
#include "engine/lifecycle.h"
#include "output/engine_rig.h"
#include "output/pitch_shifter.h"
#include "output/sound_fixtures.h"
#include "output/voices.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

namespace qpz {
namespace {

using test::Noise;
using test::WriteRaw;
using test::WaitFor;

// The position in this list is the contract: entry i has to be what EffectKeywordName(i) returns
// and where FindEffectKeyword finds the word. A new keyword must go in at the same place here and
// in the engine, or each later index shifts. The odd spellings are the ones callers pass and must
// stay.
const char* const kTable[] = {
    "GetPlayStatus", "GetPlayFertig", "DrumMute", "PlayStart", "PlaySimmulation", "GetPlayTime", "SetPlayTime",
    "GetPlayBuffer", "GetPlayBufferBreite", "Taste", "CutOff", "Resonance", "OverDrive", "FilterVolume",
    "EchoTime", "FeedBack", "EchoVolume", "RobotColor", "RobotVolume", "Distortion1", "Distortion2",
    "SampleVolume", "FilterLed", "EchoLed", "DistortionLed", "VolLed", "RoboLed", "LoopMode", "PlayMatrix",
    "MatrixMode", "MetroStart", "MetroStop", "StretchMode", "KonvertMode", "RecordAn", "RecordAus",
    "StretchRegler", "RecMode", "GetVersatz"};

TEST(EffectKeywordTable, EveryKeywordInOrderWithoutLetterCase) {
  // This has to be an ASSERT: the loop below runs to EffectKeywordCount() and would read past the
  // end of kTable if the engine had more words than the list.
  ASSERT_EQ(EffectKeywordCount(), static_cast<int32_t>(std::size(kTable)));
  for (int32_t i = 0; i < EffectKeywordCount(); ++i) {
    EXPECT_STREQ(EffectKeywordName(i), kTable[i]);
    EXPECT_EQ(FindEffectKeyword(kTable[i]), i);
    std::string lower = kTable[i], upper = kTable[i];
    for (auto& c : lower) c = static_cast<char>(std::tolower(c));
    for (auto& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(FindEffectKeyword(lower.c_str()), i) << lower;
    EXPECT_EQ(FindEffectKeyword(upper.c_str()), i) << upper;
  }
  // Near misses show that the whole word is compared: one letter short, one letter too many and a
  // trailing blank all fail. "Metronom" is here because REffekt has to take it as a file name,
  // which a later test relies on.
  const char* names[] = {"Metronom", "", "PlayStar", "PlayStartX", "GetPlayBufferBreit", "Taste ", "Tast"};
  for (const char* n : names) EXPECT_EQ(FindEffectKeyword(n), -1) << n;
  EXPECT_EQ(FindEffectKeyword(nullptr), -1);
  // An index just outside the table, on either side, gives a null name and no out-of-range read.
  EXPECT_EQ(EffectKeywordName(-1), nullptr);
  EXPECT_EQ(EffectKeywordName(EffectKeywordCount()), nullptr);
}

// Every test here works on the one global gEngine, so the fixture puts back the player and the
// capture slot both before and after a test. A slot left over from another test would turn a plain
// file name from a render into a capture.
class EffectKeywords : public test::ManualSoundEngine {
 protected:
  EffectKeywords() : ManualSoundEngine(kTestsSkipThemselves) {}
  void SetUp() override {
    ManualSoundEngine::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here, or
    // the engine would be started for a test that will not run.
    if (IsSkipped()) return;
    dir_ = test::TempDir("keywords");
    qpz::test::SetTempBase(dir_);
    // Only bit 0 of the result decides here; other bits may be set without failing the test.
    ASSERT_EQ(AInit(0) & 0x01, 0);
    gEngine.player = SamplePlayer{};
    gEngine.sound.CaptureSlot = 0;
  }
  void TearDown() override {
    // The player stops before its state is overwritten with a fresh SamplePlayer, and the temp
    // base is cleared last, after the base class has done its own TearDown.
    RWaveStop();
    gEngine.player = SamplePlayer{};
    gEngine.sound.CaptureSlot = 0;
    ManualSoundEngine::TearDown();
    qpz::test::ClearTempBase();
  }
  // File names are appended to it directly, so it has to end in a separator.
  std::string dir_;
};

// The value goes up before each call, so CutOff stores 1001, Resonance 1002 and ROBOLED, the last
// case, 1017. With a different number each time, a value left by an earlier case can't pass for
// the right one. The indexes don't follow the keyword order: RobotColor goes to 35, while
// Distortion1, two cases later, goes to 27.
TEST_F(EffectKeywords, ParameterKeywordsStoreTheirEntries) {
  struct Case {
    const char* keyword;
    int index;
  };
  const Case cases[] = {{"CutOff", 20},      {"Resonance", 21},    {"OverDrive", 22},   {"FilterVolume", 23},
                        {"EchoTime", 24},    {"FeedBack", 25},     {"EchoVolume", 26},  {"RobotColor", 35},
                        {"RobotVolume", 36}, {"Distortion1", 27},  {"Distortion2", 28}, {"SampleVolume", 29},
                        {"FilterLed", 30},   {"DistortionLed", 32}, {"VolLed", 33},     {"echoled", 31},
                        {"ROBOLED", 34}};
  int32_t value = 1000;
  for (const Case& c : cases) {
    EXPECT_EQ(REffekt(c.keyword, ++value), 1) << c.keyword;
    EXPECT_EQ(gEngine.params.ParamTable[c.index], value) << c.keyword;
  }
}

TEST_F(EffectKeywords, GettersAndSetters) {
  EXPECT_EQ(REffekt("GetPlayBufferBreite", 0), 907200);
  // The address comes back as an integer, which is why REffekt's result has to be wide enough for
  // a pointer.
  EXPECT_EQ(REffekt("GetPlayBuffer", 0), reinterpret_cast<intptr_t>(gEngine.buffers.MixRingBlock + 44));
  gEngine.transport.PlayReady = 7;
  EXPECT_EQ(REffekt("getplaystatus", 0), 7);
  gEngine.transport.MixedTo = 123456;
  gEngine.transport.DrumRenderPos = 100000;
  // Outside an export the answer is MixedTo alone, although the drum position is lower at this
  // moment.
  EXPECT_EQ(REffekt("GetPlayFertig", 0), 123456);
  // In an export the drum bus, a step behind, is part of what is final.
  gEngine.CaptureMode = 1;
  // With CaptureMode 1 the lower of the two positions counts: 100000 against 123456 gives 100000,
  // and once the drums are at 200000 the mix position 123456 is the limit again.
  EXPECT_EQ(REffekt("GetPlayFertig", 0), 100000);
  gEngine.transport.DrumRenderPos = 200000;
  EXPECT_EQ(REffekt("GetPlayFertig", 0), 123456);
  gEngine.CaptureMode = 0;
  // The setter and the getter use different fields: SetPlayTime writes PublishedPosition,
  // GetPlayTime reads MeasuredPosition. A value that was set is therefore not simply read back,
  // and the test fills each field on its own.
  EXPECT_EQ(REffekt("SetPlayTime", 8820), 1);
  EXPECT_EQ(gEngine.sound.PublishedPosition, 8820);
  gEngine.sound.MeasuredPosition = 4444;
  EXPECT_EQ(REffekt("GetPlayTime", 0), 4444);
  EXPECT_EQ(REffekt("DrumMute", 1), 1);
  EXPECT_EQ(gEngine.transport.DrumMute, 1);
  // The drum bus holds a pointer to the mute value, not a copy, so the pointer is checked before
  // it is followed.
  ASSERT_NE(gEngine.transport.drumBus.mute, nullptr);
  EXPECT_EQ(*gEngine.transport.drumBus.mute, 1) << "the drum bus sees the mute";
  EXPECT_EQ(REffekt("StretchMode", 1), 1);
  EXPECT_EQ(gEngine.player.StretchMode, 1);
  EXPECT_EQ(REffekt("KonvertMode", 3), 1);
  EXPECT_EQ(gEngine.player.KonvertMode, 3);
  EXPECT_EQ(REffekt("RecordAn", 4), 1);
  EXPECT_EQ(gEngine.sound.CaptureSlot, 4);
  EXPECT_EQ(REffekt("RecordAus", 0), 1);
  EXPECT_EQ(gEngine.sound.CaptureSlot, 0);
  // A null keyword returns 0, unlike an unknown word, which is taken as a file name.
  EXPECT_EQ(REffekt(nullptr, 0), 0);
}

// The cases run in order and build on each other. Twelve keys double the pitch: key 0 gives 8192,
// key 12 gives 16384, key 24 gives 32768. Keys 25 and -1 return 0 and must leave the 17357 that
// key 13 stored. StretchRegler refuses nothing but limits its value: -16384 and 0 become 1024, and
// 1 << 20 becomes 65536.
TEST_F(EffectKeywords, TasteAndStretchReglerSetTheKeyPitch) {
  struct Case {
    const char* keyword;
    int32_t value, result, pitch;
  };
  const Case cases[] = {{"Taste", 12, 1, 16384},          {"Taste", 0, 1, 8192},           {"Taste", 24, 1, 32768},
                        {"Taste", 13, 1, 17357},          {"Taste", 25, 0, 17357},         {"Taste", -1, 0, 17357},
                        {"StretchRegler", 20000, 1, 20000}, {"StretchRegler", -16384, 1, 1024},
                        {"StretchRegler", 0, 1, 1024},    {"StretchRegler", 1 << 20, 1, 65536}};
  for (const Case& c : cases) {
    EXPECT_EQ(REffekt(c.keyword, c.value), c.result) << c.keyword << " " << c.value;
    EXPECT_EQ(gEngine.tables.KeyPitch, c.pitch) << c.keyword << " " << c.value;
  }
}

TEST_F(EffectKeywords, SwitchingEchoOrRobotOffClearsItsRing) {
  const EffectRings rings = EngineEffectRings();
  // The cases below write through these pointers, so the test stops here if the rings don't exist.
  ASSERT_NE(rings.echo, nullptr);
  struct Case {
    const char* keyword;
    int32_t* ring;
  };
  const Case cases[] = {{"EchoLed", rings.echo}, {"RoboLed", rings.robot}};
  for (const Case& c : cases) {
    // Counts over the whole ring, so that clearing even one entry shows. The paint value is 77
    // because it has to differ from the 0 that clearing writes.
    auto painted = [&] { return std::count(c.ring, c.ring + rings.ringLength, 77) == rings.ringLength; };
    // The paint goes on before the first call, so the switch must already be off when the test
    // begins: a 1 left in the table would make the first 0 clear the ring. Only the change from 1
    // to 0 may do that.
    std::fill(c.ring, c.ring + rings.ringLength, 77);
    REffekt(c.keyword, 0);
    REffekt(c.keyword, 0);
    EXPECT_TRUE(painted()) << c.keyword << ": 0 after 0 touches nothing";
    REffekt(c.keyword, 1);
    EXPECT_TRUE(painted()) << c.keyword << ": switching on clears nothing";
    REffekt(c.keyword, 0);
    EXPECT_EQ(std::count(c.ring, c.ring + rings.ringLength, 0), rings.ringLength) << c.keyword << ": 1 then 0";
  }
}

// The bar count in entry 164 is held between 1 and 4 and multiplied by 151200 bytes: 2 bars give
// 302400, 0 and -3 count as one bar, 9 counts as four and gives 604800. The same length has to
// reach the matrix, the sample size and the end of voice 4.
TEST_F(EffectKeywords, MatrixModeLengthFromTheBars) {
  const int32_t bars[][2] = {{2, 302400}, {1, 151200}, {4, 604800}, {0, 151200}, {-3, 151200}, {9, 604800}};
  for (const auto& b : bars) {
    gEngine.params.ParamTable[164] = b[0];
    EXPECT_EQ(REffekt("MatrixMode", 0), 1);
    EXPECT_EQ(gEngine.player.MatrixMarker, 7654);
    EXPECT_EQ(gEngine.player.MatrixLength, b[1]) << b[0];
    EXPECT_EQ(gEngine.player.SampleBytes, b[1]);
    EXPECT_EQ(gEngine.sound.Voices[4].end, b[1]);
  }
}

// GetVatz reads RecordOffset, so the planted 5000 shows what each RecMode value does to it. Mode 2
// only stores the request, while mode 0 also drops the offset and sets DuplexLevel back from 3 to
// 0.
TEST_F(EffectKeywords, RecModeZeroForgetsTheMeasuredOffset) {
  gEngine.transport.RecordOffset = 5000;
  gEngine.record.DuplexLevel = 3;
  EXPECT_EQ(REffekt("RecMode", 2), 1);
  EXPECT_EQ(gEngine.record.RecordRequest, 2);
  EXPECT_EQ(REffekt("GetVersatz", 0), 5000) << "RecMode 2 leaves the offset";
  EXPECT_EQ(REffekt("RecMode", 0), 1);
  EXPECT_EQ(gEngine.record.RecordRequest, 0);
  EXPECT_EQ(REffekt("GetVersatz", 0), 0);
  EXPECT_EQ(gEngine.record.DuplexLevel, 0);
}

TEST_F(EffectKeywords, PlayStartStartsTheArrangementVoice) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  // Set to 1 beforehand, so that the 0 below proves that PlaySimmulation writes it.
  gEngine.transport.PlayReady = 1;
  EXPECT_EQ(REffekt("PlaySimmulation", 0), 1);
  EXPECT_EQ(gEngine.transport.PlayReady, 0);
  EXPECT_EQ(gEngine.sound.OutputStartedMark, 0);
  EXPECT_EQ(gEngine.sound.Voices[1].created, 0) << "simulation starts no voice";
  // PlaySimmulation has already left a 0 here; with -1 in its place, the next 0 can only come from
  // PlayStart.
  gEngine.sound.OutputStartedMark = -1;
  EXPECT_EQ(REffekt("PLAYSTART", 0), 1);
  EXPECT_EQ(gEngine.sound.OutputStartedMark, 0);
  EXPECT_EQ(gEngine.sound.Voices[1].created, 1);
  // The voice loops over the same 907200 bytes that GetPlayBufferBreite reports, starting at the
  // mix ring itself.
  EXPECT_EQ(gEngine.sound.Voices[1].loopLength, 907200);
  EXPECT_EQ(gEngine.sound.Voices[1].origin, gEngine.buffers.MixRing);
}

TEST_F(EffectKeywords, LoopModeReloadsTheLoadedSample) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  WriteRaw(gEngine.temp.RecordNameB, Noise(30000, 1, 9000));
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  plat::AdvanceManualSound(20000);
  // A load fills 52200 bytes ahead, so a count above that proves that a refill has taken place
  // after the clock moved. Only then does position 0 further down show a restart and not a voice
  // that never ran. The refill comes from a worker, hence the wait.
  ASSERT_TRUE(WaitFor([] { return gEngine.sound.Voices[4].written > 52200; }, 3000, 1));
  EXPECT_EQ(REffekt("LoopMode", 0), 1);
  EXPECT_EQ(gEngine.player.LoopMode, 0);
  EXPECT_EQ(gEngine.player.Loaded, 1) << "reloaded";
  EXPECT_EQ(gEngine.sound.Voices[4].continuous, 0) << "started again as a one-shot";
  EXPECT_EQ(gEngine.sound.Voices[4].position, 0) << "from the beginning";
  // With the player stopped, LoopMode still returns 1 and stores its value, but it must not load
  // anything by itself.
  RWaveStop();
  EXPECT_EQ(REffekt("LoopMode", 1), 1);
  EXPECT_EQ(gEngine.player.Loaded, 0) << "nothing loaded, nothing reloaded";
}

std::vector<uint8_t> Bytes(const std::string& path) { return test::ReadBytes(path); }

// With a capture slot chosen, a word that isn't in the table names the capture file. Slots 4 and 5
// start with a 44-byte WAV header, while slot 1 holds bare codes and so starts at 0 bytes.
TEST_F(EffectKeywords, FileNameCreatesTheCaptureFileOfItsSlot) {
  struct Case {
    int32_t slot;
    size_t size;
  };
  const Case cases[] = {{4, 44}, {5, 44}, {1, 0}};
  for (const Case& c : cases) {
    const std::string path = dir_ + "capture" + std::to_string(c.slot) + ".wav";
    REffekt("RecordAn", c.slot);
    EXPECT_EQ(REffekt(path.c_str(), 0), 1);
    const std::vector<uint8_t> b = Bytes(path);
    // The size is asserted first because the header reads below need all 44 bytes.
    ASSERT_EQ(b.size(), c.size) << c.slot;
    if (c.size == 44) {
      EXPECT_EQ(test::Le32(b, 40), 0u) << "data length 0";
      EXPECT_EQ(test::Le16(b, 22), 1) << "mono";
    }
    EXPECT_STREQ(gEngine.sound.CaptureFile, path.c_str());
    // Naming a capture file is not an export, so CaptureMode has to stay 0; GetPlayFertig would
    // otherwise take the drum position into account.
    EXPECT_EQ(gEngine.CaptureMode, 0);
    REffekt("RecordAus", 0);
  }
}

TEST_F(EffectKeywords, LongFileNamesAndUnknownWordsBeforeInit) {
  const std::string longName = dir_ + std::string(230, 'x');
  // A slot is chosen first, so the long name is turned down as a capture file: the result is 0 and
  // no file appears.
  REffekt("RecordAn", 4);
  EXPECT_EQ(REffekt(longName.c_str(), 0), 0);
  EXPECT_TRUE(Bytes(longName).empty());
  REffekt("RecordAus", 0);
  AEnd();
  // Without the work buffers the buffer keywords do nothing.
  EXPECT_EQ(REffekt("GetPlayBuffer", 0), 0);
  // Switching on and then off is the change that clears a ring, so this pair checks that the
  // clearing copes with having no ring after AEnd.
  EXPECT_EQ(REffekt("EchoLed", 1), 1);
  EXPECT_EQ(REffekt("EchoLed", 0), 1);
  EXPECT_EQ(REffekt("PlayStart", 0), 1);
  EXPECT_EQ(REffekt("MetroStart", 0), 1);
  EXPECT_EQ(REffekt("LoopMode", 1), 1);
  // No slot is chosen any more, so this name asks for a render. It still returns 1, but no file
  // may appear.
  EXPECT_EQ(REffekt((dir_ + "never.wav").c_str(), 0), 1);
  EXPECT_TRUE(Bytes(dir_ + "never.wav").empty());
}

TEST_F(EffectKeywords, MetronomIsAFileNameAndRendersTheSample) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  const std::vector<int16_t> sample = Noise(5000, 2, 9000);
  WriteRaw(gEngine.temp.RecordNameB, sample);
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The word has no path, so the file lands in the current directory, which is moved to dir_ for
  // the call. The checks up to the restore are EXPECTs, which don't leave the function, so the
  // directory is put back even when one fails.
  std::filesystem::current_path(dir_);
  EXPECT_EQ(REffekt("Metronom", 0), 1);
  const std::vector<uint8_t> b = Bytes(dir_ + "Metronom");
  // The 5000 samples are only 10000 bytes, yet the file has a full block of 75600 after its
  // header.
  EXPECT_EQ(b.size(), 44u + 75600u) << "the offline render of the prepared sample";
  std::filesystem::current_path(cwd);
  EXPECT_EQ(gEngine.player.Loaded, 0) << "the render unloads the player";
  EXPECT_EQ(gEngine.player.RenderRequest, 0);
}

TEST_F(EffectKeywords, ARenderWithoutAPreparedSampleLeavesNoRequest) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  // No prepared sample exists, so the render can't start. REffekt still returns 1 and has to take
  // back its request.
  std::remove(gEngine.temp.RecordNameB);
  EXPECT_EQ(REffekt((dir_ + "none.wav").c_str(), 0), 1);
  EXPECT_EQ(gEngine.player.RenderRequest, 0);
  WriteRaw(gEngine.temp.RecordNameB, Noise(3000, 3, 9000));
  // An ordinary load shows the effect of the cleared request: voice 4 is in player mode with its
  // first 52200 bytes written, and does not go into a render.
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  EXPECT_EQ(gEngine.sound.Voices[4].mode, kModePlayer);
  EXPECT_EQ(gEngine.sound.Voices[4].written, 52200) << "the next load plays";
}

// The shifter as the player starts it, one block, at unity pitch.
std::vector<int16_t> Shifted(const std::vector<int16_t>& source, int samples) {
  PitchShifter s;
  std::vector<int16_t> out(samples);
  // 16384 is the pitch that key 12 sets. The parameters are computed both before and after
  // InitPitchShifter, and the tests compare sample by sample, so this order has to stay the same
  // as the player's.
  ComputePitchParameters(s, 16384, 0);
  // The source length is given in samples, not bytes. The shifter gets bare pointers, so the
  // source and out must outlive its use.
  InitPitchShifter(s, GaussWindowTable(), source.data(), out.data(), static_cast<int32_t>(source.size()),
                   26100);
  ComputePitchParameters(s, 16384, 0);
  s.Output = out.data();
  s.Count = samples;
  RenderGrains(s);
  // The lowest 16-bit value is raised by one, which keeps the range symmetrical; without this a
  // full-scale negative sample would differ from the captured one.
  for (auto& v : out) v = v == -32768 ? -32767 : v;
  return out;
}

TEST_F(EffectKeywords, CaptureOfVoice4IsTheBytesItGotCutToHalfBars) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  const std::vector<int16_t> sample = Noise(30000, 4, 9000);
  WriteRaw(gEngine.temp.RecordNameB, sample);
  const std::string path = dir_ + "voice4.wav";
  // The slot and the file are set before the load, so that the bytes written during the load are
  // captured too. The comparison at the end starts with the first sample and depends on it.
  REffekt("RecordAn", 4);
  REffekt(path.c_str(), 0);
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  // Each round plays 4410 mono samples, or 8820 bytes, and waits until the voice is ahead again by
  // 52200 bytes, with 256 bytes of slack. Round 0 waits for 8820 + 52200 - 256 = 60764. Moving the
  // clock on without waiting could let it overtake the worker.
  for (int i = 0; i < 30; ++i) {
    plat::AdvanceManualSound(4410);
    const int64_t played = 2 * 4410 * static_cast<int64_t>(i + 1);
    ASSERT_TRUE(WaitFor([&] { return gEngine.sound.Voices[4].written >= played + 52200 - 256; }, 3000, 1));
  }
  // A fill counts the voice's bytes before it appends them to the capture,
  // so the last fill's capture may still be on its way; and the worker may
  // still add a fill until the capture ends.
  constexpr int32_t kAllFills = 2 * 4410 * 30 + 52200 - 256;
  // The result is not checked here, because the EXPECT_GE below reports a timeout together with
  // the count that was reached.
  WaitFor([&] { return gEngine.sound.CapturedBytes >= kAllFills; }, 3000, 1);
  const int32_t captured = gEngine.sound.CapturedBytes;
  EXPECT_GE(captured, kAllFills) << "every fill of voice 4 is captured";
  REffekt("RecordAus", 0);
  EXPECT_EQ(gEngine.sound.CaptureSlot, 0);
  const std::vector<uint8_t> b = Bytes(path);
  // A lower bound, since a fill may still arrive between reading the count and RecordAus. With
  // 316544 bytes, two whole half bars fit, so at least 302400 bytes follow the header.
  ASSERT_GE(b.size(), 44u + static_cast<size_t>(captured / 151200 * 151200));
  const auto d = static_cast<int32_t>(b.size() - 44);
  EXPECT_EQ(d % 151200, 0) << "whole half bars";
  ASSERT_GT(d, 0);
  EXPECT_LE(d, gEngine.sound.Voices[4].written);
  // Both lengths in the header must match the cut file: the data length is d and the RIFF length
  // is d + 36, the rest of the 44-byte header after its first 8 bytes.
  EXPECT_EQ(test::Le32(b, 40), static_cast<uint32_t>(d));
  EXPECT_EQ(test::Le32(b, 4), static_cast<uint32_t>(d + 36));
  std::vector<int16_t> got(d / 2);
  std::memcpy(got.data(), b.data() + 44, d);
  EXPECT_EQ(got, Shifted(sample, d / 2));
}

TEST_F(EffectKeywords, ShortCaptureKeepsOnlyItsHeader) {
  const std::string path = dir_ + "short.wav";
  REffekt("RecordAn", 5);
  REffekt(path.c_str(), 0);
  // One byte short of the 151200 of a half bar, so the whole-number division gives 0 and
  // everything after the header has to go. The count is set by hand and the same number of bytes
  // is appended to the file, so no voice has to play and no sound clock is needed.
  gEngine.sound.CapturedBytes = 151199;
  std::FILE* f = std::fopen(path.c_str(), "ab");
  std::vector<uint8_t> junk(151199, 9);
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fclose(f);
  REffekt("RecordAus", 0);
  const std::vector<uint8_t> b = Bytes(path);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(test::Le32(b, 40), 0u);
}

TEST_F(EffectKeywords, CaptureOfTheArrangementFollowsTheMix) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  // A slow tone in the mix ring, played by PlayStart with the mix step off.
  int16_t* ring = gEngine.buffers.MixRing;
  const int32_t frames = gEngine.sizes.MixRingBytes / 4;
  for (int32_t f = 0; f < frames; ++f) {
    // The two channels differ in pitch, level and sign, so swapped or mixed channels would show in
    // the comparison.
    ring[2 * f] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220 * f / 44100.0));
    ring[2 * f + 1] = static_cast<int16_t>(-6000 * std::sin(2 * M_PI * 330 * f / 44100.0));
  }
  const std::string path = dir_ + "voice1.codes";
  REffekt("RecordAn", 1);
  REffekt(path.c_str(), 0);
  REffekt("PlayStart", 0);
  // The clock is not moved after PlayStart, so these are the bytes written by the start itself.
  const int32_t captured = gEngine.sound.CapturedBytes;
  ASSERT_GT(captured, 100000);
  REffekt("RecordAus", 0);
  const std::vector<uint8_t> codes = Bytes(path);
  // Eight captured bytes are two stereo frames and become two codes, one per channel; an
  // incomplete group of eight gives none.
  ASSERT_EQ(codes.size(), static_cast<size_t>(captured / 8 * 2)) << "one code per channel per two frames";
  int32_t sum[2] = {0, 0};
  int32_t worst = 0;
  // Codes alternate left and right, and each is a step that is added to its channel's sum. Four
  // times the sum should be near the mean of two frames. For k = 5 the channel is 1 and the pair
  // is 2, so it is compared with the mean of ring[9] and ring[11], the right samples of frames 4
  // and 5.
  for (size_t k = 0; k < codes.size(); ++k) {
    const int c = static_cast<int>(k % 2);
    sum[c] += gEngine.tables.EncoderSteps[codes[k]];
    const size_t pair = k / 2;
    const int32_t want = (ring[4 * pair + c] + ring[4 * pair + 2 + c]) >> 1;
    worst = std::max(worst, std::abs(4 * sum[c] - want));
  }
  EXPECT_LT(worst, 400) << "the running sums follow the mix";
}

TEST_F(EffectKeywords, RenderThroughTheEffectsEqualsTheModel) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  // Two wet rings of render: 80 000 samples and the 3000-byte tail.
  const std::vector<int16_t> sample = Noise(80000, 5, 9000);
  WriteRaw(gEngine.temp.RecordNameB, sample);
  const struct {
    const char* keyword;
    int32_t value;
  } settings[] = {{"FilterLed", 1}, {"CutOff", 5000},     {"Resonance", 20000}, {"EchoLed", 1},
                  {"EchoTime", 16000}, {"FeedBack", 8000}, {"EchoVolume", 9000}, {"VolLed", 1},
                  {"SampleVolume", 20000}};
  // The settings go in before the file name, because that call runs the whole render with the
  // values it finds.
  for (const auto& k : settings) REffekt(k.keyword, k.value);
  const std::string path = dir_ + "render.wav";
  EXPECT_EQ(REffekt(path.c_str(), 0), 1);
  const std::vector<uint8_t> b = Bytes(path);
  ASSERT_EQ(b.size(), 44u + 2 * 75600u);
  // The chain ran on the coefficients the start computed, from a reset state.
  test::Model chain(37800);
  // The model takes over the engine's coefficients, so this test checks the chain and the render
  // around it, not how the coefficients are computed. The EchoOn check makes sure that the
  // switches arrived and that a dry signal isn't being compared.
  chain.c = gEngine.effects.coefficients;
  ASSERT_EQ(chain.c.EchoOn, 1);
  // Both blocks come from one shifter run, and the model chain lives outside the loop, so the
  // state carries over from the first block to the second as in a continuous render.
  const std::vector<int16_t> dry = Shifted(sample, 2 * 37800);
  std::vector<int16_t> want;
  for (int block = 0; block < 2; ++block) {
    // Every block of the render is produced at write count 0: ring position 0.
    const std::vector<int16_t> part(dry.begin() + block * 37800, dry.begin() + (block + 1) * 37800);
    // The render doubles the chain's output and limits it: 20000 becomes 40000 and is cut to
    // 32767. The product is an int, so it can't overflow before the clamp.
    for (int16_t v : chain.Block(part, 0)) want.push_back(static_cast<int16_t>(std::clamp(2 * v, -32767, 32767)));
  }
  // The last 32 samples fade out: the first keeps 32/32 of its value, the last only 1/32.
  for (int k = 0; k < 32; ++k) want[2 * 37800 - 32 + k] = static_cast<int16_t>((want[2 * 37800 - 32 + k] * (32 - k)) >> 5);
  std::vector<int16_t> got(2 * 37800);
  std::memcpy(got.data(), b.data() + 44, got.size() * 2);
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace qpz
