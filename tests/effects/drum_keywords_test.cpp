// The drum machine's keyword table: the values each keyword stores, the
// level curves, the swing grid, the level display over a clock set by hand,
// and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine_state.h"
#include "platform/system.h"
#include "qpz32d5.h"

namespace qpz {
namespace {

// The keywords write into the global gEngine, which outlives each test, so the drum machine and
// the profile are reset on both sides of a test. TearDown also takes HandClock away, so that no
// later test runs on a clock that stands still.
class DrumKeywords : public ::testing::Test {
 protected:
  void SetUp() override {
    gEngine.drums = DrumMachine{};
    gEngine.config.ProfileCode = 0;
    ATyp(0);
  }
  void TearDown() override {
    plat::SetTimeSource(nullptr);
    gEngine.drums = DrumMachine{};
    gEngine.config.ProfileCode = 0;
    ATyp(0);
  }
};

struct ValueCase {
  int32_t value;
  int32_t expected;
};

TEST_F(DrumKeywords, DrumVolumeGivesTheGainWithItsCubeAboveUnity) {
  // Up to 26213 the gain is about 2.5 times the value. From 26214 on that product, taken as a
  // fraction of 65536, is cubed: 32767 gives 1.25, its cube is 1.953, and times 65536 that is
  // 128000.
  const ValueCase cases[] = {{32767, 128000}, {16384, 40961}, {0, 0}, {26213, 65534}, {26214, 65539}};
  for (const ValueCase& c : cases) {
    EXPECT_EQ(RDrum("DrumVolume", c.value, 7), 1);
    EXPECT_EQ(gEngine.drums.Drums[7].gain, c.expected) << c.value;
  }
  // A host value far beyond the range saturates instead of wrapping.
  RDrum("DrumVolume", 2000000000, 7);
  EXPECT_EQ(gEngine.drums.Drums[7].gain, INT32_MAX);
}

TEST_F(DrumKeywords, DVolumeAttenuatesTheDrumClickAndFilePlayerVoices) {
  // The pairs sit on either side of a bend: 499 still gets the floor of -10000 while 500 jumps to
  // -2399, and 16383 and 16384 differ by a single step. A negative value gets the floor too, yet
  // DVolume keeps it as given.
  const ValueCase cases[] = {{0, -10000},     {499, -10000}, {500, -2399}, {16383, -601},
                             {16384, -600},   {32000, -29},  {32767, 0},   {-5, -10000}};
  for (const ValueCase& c : cases) {
    EXPECT_EQ(RDrum("DVolume", c.value, 0), 1);
    EXPECT_EQ(gEngine.drums.DVolume, c.value);
    for (int32_t slot : {3, 5, 10, 17, 25}) EXPECT_EQ(gEngine.sound.Voices[slot].volume, c.expected) << c.value;
  }
  // A slot that the keyword reaches would go to -10000 at value 0, so a volume still at 0 proves
  // that slot 26 was left alone.
  gEngine.sound.Voices[26].volume = 0;
  RDrum("DVolume", 0, 0);
  EXPECT_EQ(gEngine.sound.Voices[26].volume, 0);  // no drum behind slot 26
}

TEST_F(DrumKeywords, SwingRewritesTheGridOnlyOnTheProfilesThatSwing) {
  struct Case {
    int32_t profile, value, stepFrames, shortFrames, swingFrames, stepBytes;
  };
  // Swing splits a step without changing its length: 4310 + 3040 = 7350 and 3104 + 2188 = 5292.
  // Without swing the short step equals the full one. A frame is 2 values or 4 bytes, so 7350
  // frames are 29400 bytes.
  const Case cases[] = {
      {0, 1, 4725, 4725, 0, 18900},  {0, 0, 4725, 4725, 0, 18900},  {10, 1, 7350, 4310, 3040, 29400},
      {10, 0, 7350, 7350, 0, 29400}, {80, 5, 7350, 4310, 3040, 29400}, {40, 1, 5292, 3104, 2188, 21168},
      {40, 0, 5292, 5292, 0, 21168}, {20, 1, 4725, 4725, 0, 18900},
  };
  for (const Case& c : cases) {
    ATyp(200 + c.profile);
    ATyp(0);
    RDrum("DSwing", c.value, 0);
    const TempoGrid& g = gEngine.grid;
    EXPECT_EQ(g.StepFrames, c.stepFrames) << c.profile << "/" << c.value;
    EXPECT_EQ(g.StepValues, 2 * c.stepFrames);
    EXPECT_EQ(g.ShortStepFrames, c.shortFrames);
    EXPECT_EQ(g.SwingFrames, c.swingFrames);
    EXPECT_EQ(g.SwingValues, 2 * c.swingFrames);
    EXPECT_EQ(g.StepBytes, c.stepBytes);
  }
}

TEST_F(DrumKeywords, SettersStoreTheirFieldsWithoutLetterCase) {
  uint16_t table[17] = {};
  int32_t sections[100] = {};
  EXPECT_EQ(RDrum("adrum", reinterpret_cast<intptr_t>(table), 0), 1);
  EXPECT_EQ(RDrum("LDRUM", reinterpret_cast<intptr_t>(sections), 0), 1);
  RDrum("Loop", 1, 0);
  RDrum("anfangstakt", 4, 0);
  RDrum("LoopLinks", 3, 0);
  RDrum("LautSprecher", 136, 15);
  RDrum("Reverse", 1, 2);
  RDrum("DrumPitch", -5, 2);
  RDrum("DCutOff", 11, 0);
  RDrum("DResonance", 12, 0);
  RDrum("DEchoTime", 13, 0);
  RDrum("DFeedback", 14, 0);
  RDrum("DDistortion", 15, 0);
  RDrum("DFilterLed", 1, 0);
  RDrum("DEchoLed", 1, 0);
  RDrum("DDistortionLed", 1, 0);
  const DrumMachine& m = gEngine.drums;
  // Both tables are kept as the host's own addresses, not as copies.
  EXPECT_EQ(m.PatternTable.load(), table);
  EXPECT_EQ(m.SectionList.load(), sections);
  EXPECT_EQ(m.LoopPattern, 1);
  EXPECT_EQ(m.StartBar, 4);
  EXPECT_EQ(m.LoopLeft, 3);
  EXPECT_EQ(m.Drums[15].speaker, 136);
  EXPECT_EQ(m.Drums[2].reverse, 1);
  EXPECT_EQ(m.Drums[2].pitch, -5);
  EXPECT_EQ(m.DCutOff + m.DResonance + m.DEchoTime + m.DFeedback + m.DDistortion, 65);
  EXPECT_EQ(m.DFilterLed + m.DEchoLed + m.DDistortionLed, 3);
  // An unknown word and a null word also return 1, so that result does not show that a keyword was
  // recognised.
  EXPECT_EQ(RDrum("NoSuchWord", 5, 0), 1);
  EXPECT_EQ(RDrum(nullptr, 5, 0), 1);
  EXPECT_EQ(RpDrum("GetTakt", 0, 0), 0);
}

TEST_F(DrumKeywords, DrumIndicesOutsideTheSixteenAreRefused) {
  for (const char* word : {"LautSprecher", "DrumVolume", "Reverse", "DrumPitch"}) {
    for (int32_t index : {-1, 16, 1000}) EXPECT_EQ(RDrum(word, 200, index), 0) << word << " " << index;
    EXPECT_EQ(RDrum(word, 200, 0), 1) << word;
  }
  // The refused calls left no trace, and the one accepted DrumPitch stored 200 unclamped in slot
  // 0.
  for (const DrumSlot& d : gEngine.drums.Drums) EXPECT_EQ(d.pitch, &d == &gEngine.drums.Drums[0] ? 200 : 0);
}

TEST_F(DrumKeywords, StartTaktMarksSoundingDrumsForTheCut) {
  gEngine.drums.Drums[0].state = kDrumSounding;
  gEngine.drums.Drums[1].state = kDrumIdle;
  EXPECT_EQ(RDrum("StartTakt", 5, 0), 1);
  EXPECT_EQ(gEngine.drums.NextLoopBar, 5);
  EXPECT_EQ(gEngine.drums.Drums[0].state, kDrumCutNext);
  EXPECT_EQ(gEngine.drums.Drums[1].state, kDrumIdle);
  EXPECT_EQ(RDrum("GetTakt", 0, 0), 0);  // until a block is rendered
}

TEST_F(DrumKeywords, MetronomCopiesAtMost219Characters) {
  const std::string longName(400, 'm');
  RDrum("Metronom", reinterpret_cast<intptr_t>(longName.c_str()), 0);
  EXPECT_EQ(std::strlen(gEngine.drums.MetronomeName), 219u);
  // A short name after the long one shows that no tail of the old name remains; the null below
  // empties it.
  RDrum("Metronom", reinterpret_cast<intptr_t>("click.wav"), 0);
  EXPECT_STREQ(gEngine.drums.MetronomeName, "click.wav");
  RDrum("Metronom", 0, 0);
  EXPECT_STREQ(gEngine.drums.MetronomeName, "");
}

TEST_F(DrumKeywords, StartsDoNothingBeforeAInit) {
  ASSERT_NE(AGetTime(1), -12345);  // the engine stays not ready in this suite
  // These words return 1 even though nothing starts, so the test looks at the loaded count and the
  // ring instead of the result.
  for (const char* word : {"DrumPlayStart", "DrumPreload", "DrumDoppel", "MetroStart", "DrumPlayStop", "MetroStop"}) {
    EXPECT_EQ(RDrum(word, 0, 0), 1) << word;
    EXPECT_EQ(gEngine.drums.DrumsLoaded, 0) << word;
    EXPECT_EQ(gEngine.drums.DrumRing.load(), nullptr) << word;
  }
}

uint32_t gNow = 0;
uint32_t HandClock() { return gNow; }

TEST_F(DrumKeywords, LevelDisplayReadsTheEntryOfTheTimeSinceTheFirstQuery) {
  plat::SetTimeSource(HandClock);
  gNow = 50000;
  EXPECT_EQ(RDrum("GetAnzeige", 0, 0), 0);  // starts the level clock
  EXPECT_EQ(gEngine.drums.LevelClock, 50000);
  struct Case {
    uint32_t ms;
    int32_t entry;
  };
  // The 945 entries span 1715 ms, so the entry is ms * 945 / 1715, modulo 945: 1000 ms gives 551
  // and 1715 ms wraps to 0. The third case steps back 1 ms but stays after the first query, so the
  // level clock keeps its start.
  for (const Case& c : {Case{1000, 551}, Case{1715, 0}, Case{1714, 944}, Case{3000, 1653 % 945}}) {
    gNow = 50000 + c.ms;
    gEngine.drums.LevelRing[c.entry] = 777;
    // The query clears the entries that passed since the previous one, not
    // the one of now.
    EXPECT_EQ(RDrum("GetAnzeige", 0, 0), 777) << c.ms;
    // Removes the marker, so that a later case cannot read 777 from an entry that is not its own.
    gEngine.drums.LevelRing[c.entry] = 0;
  }
}

TEST_F(DrumKeywords, LevelClearingStaysInsideTheRingAfterTwoQuickQueries) {
  plat::SetTimeSource(HandClock);
  gNow = 1000;
  RDrum("GetAnzeige", 0, 0);
  gNow = 1001;  // within 2 ms: the cleared index becomes -1
  RDrum("GetAnzeige", 0, 0);
  EXPECT_EQ(gEngine.drums.LevelCleared, -1);
  uint16_t table[17] = {};
  gEngine.drums.PatternTable = table;  // the field before the ring
  for (int32_t& v : gEngine.drums.LevelRing) v = 5;
  // 1000 ms after the first query the current entry is 551. Clearing starts at index -1, which
  // must wrap to 944 instead of writing in front of the ring, and stops after 549.
  gNow = 1000 + 1000;
  RDrum("GetAnzeige", 0, 0);
  EXPECT_EQ(gEngine.drums.PatternTable.load(), table);
  EXPECT_EQ(gEngine.drums.LevelRing[944], 0);  // index -1 is the ring's last entry
  for (int i = 0; i < 550; ++i) EXPECT_EQ(gEngine.drums.LevelRing[i], 0) << i;
  EXPECT_EQ(gEngine.drums.LevelRing[550], 5);
  EXPECT_EQ(gEngine.drums.LevelRing[943], 5);
}

TEST_F(DrumKeywords, LevelClockRestartsWhenTheClockGoesBackAndSurvivesItsWrap) {
  plat::SetTimeSource(HandClock);
  gNow = 0xFFFFFF00u;
  RDrum("GetAnzeige", 0, 0);
  // The start lies 256 ms before the wrap, so the clock now shows 744; the unsigned difference is
  // still 1000 ms, hence entry 551.
  gNow = 0xFFFFFF00u + 1000;  // wrapped past 2^32
  gEngine.drums.LevelRing[551] = 9;
  EXPECT_EQ(RDrum("GetAnzeige", 0, 0), 9);
  gNow = 0xFFFFFF00u - 100;  // the clock went back: a new start
  EXPECT_EQ(RDrum("GetAnzeige", 0, 0), gEngine.drums.LevelRing[0]);
  // LevelClock is signed, so this start is held as -356.
  EXPECT_EQ(gEngine.drums.LevelClock, static_cast<int32_t>(gNow));
  // 100 hours later the index is still inside the ring.
  gNow += 360000000u;
  RDrum("GetAnzeige", 0, 0);
  EXPECT_GE(gEngine.drums.LevelCleared, 0);
}

}  // namespace
}  // namespace qpz
