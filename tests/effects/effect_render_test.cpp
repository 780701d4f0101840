// RenderMatrix: the sample of the "o" file resampled per step of the step
// matrix into the prepared-sample file, with the fades, one-step notes,
// partial renders and the bounds of the source and the destination.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "effects/effect_render.h"
#include "engine/engine_state.h"
#include "engine/temp_files.h"
#include "output/engine_rig.h"
#include "output/sound_fixtures.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz {
namespace {

using test::Noise;
using test::WriteRaw;

// Samples in one step. A bar has 16 steps, so the 64 steps are four bars: 302400 samples or 604800
// bytes.
constexpr int32_t kStep = 4725;
constexpr int32_t kDestSamples = 64 * kStep;  // 8 x BeatBytes bytes

std::vector<int16_t> ReadRaw(const std::string& path) {
  const std::vector<uint8_t> b = test::ReadBytes(path);
  std::vector<int16_t> v(b.size() / 2);
  // Joins two bytes with the low one first; the cast restores the sign, so 0x30 0xF8 becomes
  // -2000.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
  return v;
}

// Even at unchanged pitch the weight is 16383 of 16384, so the output is not quite the source:
// 10000 becomes 9999 and -20000 becomes -19999, as the shift rounds down.
int16_t Unity(int16_t s) { return static_cast<int16_t>((s * 16383) >> 14); }

void FadeStepEnd(std::vector<int16_t>& v, int32_t stepEnd) {
  // Fades the 63 samples before stepEnd: the last keeps 1/64 of its value, the one 63 places
  // before the end 63/64.
  for (int j = 1; j < 64; ++j) v[stepEnd - j] = static_cast<int16_t>((v[stepEnd - j] * j) >> 6);
}

class RenderMatrixTest : public test::ManualSoundEngine {
 protected:
  RenderMatrixTest() : ManualSoundEngine(kTestsSkipThemselves) {}
  void SetUp() override {
    ManualSoundEngine::SetUp();
    if (IsSkipped()) return;
    qpz::test::SetTempBase(test::TempDir("matrix"));
    ASSERT_EQ(AInit(0) & 0x01, 0);
    // Clears the 64 step notes in 100 to 163, the bar count in 164 and the one-step switch in 165,
    // so that each test sets only what it needs.
    for (int i = 100; i <= 165; ++i) gEngine.params.ParamTable[i] = 0;
    source_ = FamilyName('o');
  }
  void TearDown() override {
    RWaveStop();
    gEngine.player.KonvertMode = 0;
    ManualSoundEngine::TearDown();
    qpz::test::ClearTempBase();
  }
  static void Note(int step, int n) { gEngine.params.ParamTable[100 + step] = n; }
  std::vector<int16_t> Destination() const { return ReadRaw(gEngine.temp.RecordNameB); }
  std::string source_;
};

TEST_F(RenderMatrixTest, UnchangedPitchThenAnOctaveUpUntilTheSampleEnds) {
  const std::vector<int16_t> src = Noise(50000, 1, 20000);
  WriteRaw(source_, src);
  gEngine.params.ParamTable[164] = 1;
  // Note 13 is the unchanged pitch and note 1 is an octave above it. The first note sounds until
  // step 8, where the next one cuts it off, hence the fade there. The second takes every other
  // source sample, uses up the 50000 after 25000 output samples and ends without a fade, before
  // the bar is over.
  Note(0, 13);
  Note(8, 1);
  EXPECT_EQ(RenderMatrix(0), 1);
  std::vector<int16_t> want(kDestSamples, 0);
  for (int k = 0; k < 8 * kStep; ++k) want[k] = Unity(src[k]);
  FadeStepEnd(want, 8 * kStep);
  for (int k = 0; k < 25000; ++k) want[8 * kStep + k] = Unity(src[2 * k]);
  EXPECT_EQ(Destination(), want);
}

TEST_F(RenderMatrixTest, OneStepNotesSoundOneStepAndFade) {
  const std::vector<int16_t> src = Noise(50000, 2, 20000);
  WriteRaw(source_, src);
  gEngine.params.ParamTable[164] = 1;
  // With this switch on, a note stops after its own step even though no other note follows. Steps
  // 1 and 2 stay silent, and the note in step 3 starts again from the beginning of the source.
  gEngine.params.ParamTable[165] = 1;
  Note(0, 13);
  Note(3, 13);
  RenderMatrix(0);
  std::vector<int16_t> want(kDestSamples, 0);
  for (int step : {0, 3}) {
    for (int k = 0; k < kStep; ++k) want[step * kStep + k] = Unity(src[k]);
    FadeStepEnd(want, (step + 1) * kStep);
  }
  EXPECT_EQ(Destination(), want);
}

TEST_F(RenderMatrixTest, PartialRenderLeavesTheOtherStepsOfThePlayersView) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  const std::vector<int16_t> src = Noise(60000, 3, 20000);
  WriteRaw(source_, src);
  std::vector<int16_t> paint(kDestSamples, 1234);
  WriteRaw(gEngine.temp.RecordNameB, paint);
  gEngine.player.KonvertMode = 3;
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  gEngine.params.ParamTable[164] = 1;
  Note(2, 13);
  Note(5, 13);
  // The argument is the step plus one: 3 renders the note in step 2, up to the next note in step
  // 5, while 0 renders everything. The note in step 5 is not rendered itself, so the paint stays
  // there as well as before step 2.
  RenderMatrix(3);
  std::vector<int16_t> want = paint;
  for (int k = 0; k < 3 * kStep; ++k) want[2 * kStep + k] = Unity(src[k]);
  FadeStepEnd(want, 5 * kStep);
  // Compares the memory the player holds, since the render writes into the loaded view in this
  // mode.
  const std::vector<int16_t> view(gEngine.player.SampleView, gEngine.player.SampleView + kDestSamples);
  EXPECT_EQ(view, want);
}

TEST_F(RenderMatrixTest, ShortSourceSilencesTheRestOfItsStep) {
  // The 10000 samples end 550 samples into the third step. The note isn't cut off by another one,
  // so there is no fade, only silence.
  const std::vector<int16_t> src = Noise(10000, 4, 20000);
  WriteRaw(source_, src);
  gEngine.params.ParamTable[164] = 2;
  Note(0, 13);
  RenderMatrix(0);
  std::vector<int16_t> want(kDestSamples, 0);
  for (int k = 0; k < 10000; ++k) want[k] = Unity(src[k]);
  EXPECT_EQ(Destination(), want);
}

TEST_F(RenderMatrixTest, TheSampleAfterTheLastReadsAsSilence) {
  const std::vector<int16_t> src = {10000, -20000, 30000};
  WriteRaw(source_, src);
  gEngine.params.ParamTable[164] = 1;
  Note(0, 25);  // key 0: half a source sample per output sample
  RenderMatrix(0);
  std::vector<int16_t> want(kDestSamples, 0);
  // Halfway between two samples the weights are 8192 and 8191, together 16383 as in Unity. Between
  // 10000 and -20000 this gives -5001. The last value mixes 30000 with the silence after the
  // source and gives 14998.
  auto mix = [](int32_t a, int32_t b) { return static_cast<int16_t>((b * 8192 + a * 8191) >> 14); };
  const int16_t expect[] = {Unity(src[0]), mix(src[0], src[1]), Unity(src[1]), mix(src[1], src[2]),
                            Unity(src[2]), mix(src[2], 0)};
  std::copy(std::begin(expect), std::end(expect), want.begin());
  EXPECT_EQ(Destination(), want);
}

TEST_F(RenderMatrixTest, BarsAndNotesOutsideTheirRanges) {
  // Longer than the 302400 samples of four bars, so the source can't run out and any gap would
  // come from the handling of bars or notes.
  const std::vector<int16_t> src = Noise(400000, 5, 20000);
  WriteRaw(source_, src);
  // No bars: nothing rendered, the destination not even created.
  std::remove(gEngine.temp.RecordNameB);
  gEngine.params.ParamTable[164] = 0;
  Note(0, 13);
  EXPECT_EQ(RenderMatrix(0), 1);
  EXPECT_TRUE(test::ReadBytes(gEngine.temp.RecordNameB).empty());
  // Nine bars are four; notes above 25 or below 1 begin nothing.
  gEngine.params.ParamTable[164] = 9;
  Note(4, 26);
  Note(6, -3);
  RenderMatrix(0);
  std::vector<int16_t> want(kDestSamples, 0);
  for (int k = 0; k < kDestSamples; ++k) want[k] = Unity(src[k]);
  // The note after the last step is read from entry 164, the bar count: 9
  // is a note there, so the last step fades.
  FadeStepEnd(want, kDestSamples);
  EXPECT_EQ(Destination(), want);
}

TEST_F(RenderMatrixTest, WritesStopAtTheEndOfAShortView) {
  WriteRaw(source_, Noise(20000, 6, 20000));
  // The loaded file has room for 1000 samples, while four bars would need 302400. The render has
  // to stop at the end of the view and still return 1.
  const std::vector<int16_t> paint(1000, 77);
  WriteRaw(gEngine.temp.RecordNameB, paint);
  gEngine.player.KonvertMode = 3;
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  gEngine.params.ParamTable[164] = 4;
  Note(0, 13);
  EXPECT_EQ(RenderMatrix(0), 1);
  // The player is stopped before the file is read back, so the size checked is the one it leaves
  // behind.
  RWaveStop();
  EXPECT_EQ(Destination().size(), 1000u) << "the player's file keeps its size";
}

TEST_F(RenderMatrixTest, MissingSourceLeavesTheDestination) {
  std::remove(source_.c_str());
  const std::vector<int16_t> paint(500, 5);
  WriteRaw(gEngine.temp.RecordNameB, paint);
  gEngine.params.ParamTable[164] = 1;
  Note(0, 13);
  // Goes through the keyword and not the function, so it also shows that PlayMatrix returns 1 when
  // there is nothing to render. The old destination must be neither cleared nor shortened.
  EXPECT_EQ(REffekt("PlayMatrix", 0), 1);
  EXPECT_EQ(Destination(), paint);
}

}  // namespace
}  // namespace qpz
