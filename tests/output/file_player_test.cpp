// The file player on the hand-driven sound clock: what is heard from a file
// played once or looped, when it closes by itself, its position check, the
// refused slots, the pan of the drum voices and the peaks written ahead.
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "output/streaming.h"
#include "output/voice_rig.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/system.h"
#include "qpz32d5.h"
#include "support/le_bytes.h"
#include "support/wav_fixture.h"

using namespace qpz;
using qpz::test::Pattern;

namespace {

class FilePlayer : public test::VoiceRig {
 protected:
  void SetUp() override {
    VoiceRig::SetUp();
    if (IsSkipped()) return;
    gEngine.drums = DrumMachine{};
    for (DrumSlot& d : gEngine.drums.Drums) d.speaker = 128;  // centre: heard as it is
    dir_ = test::TempDir("fileplayer");
  }
  void TearDown() override {
    if (IsSkipped()) return;
    VoiceRig::TearDown();
    gEngine.drums = DrumMachine{};
    plat::SetTimeSource(nullptr);
  }
  std::string File(const std::string& name, const std::vector<int16_t>& samples) {
    test::WriteBytes(dir_ + name, test::Le16Bytes(samples));
    return dir_ + name;
  }
  // Plays `frames` frames in pieces, running a streaming pass after each;
  // returns the left channel heard.
  static std::vector<int16_t> Hear(int32_t frames, int32_t piece = 1000) {
    std::vector<int16_t> left;
    while (static_cast<int32_t>(left.size()) < frames) {
      const std::vector<int16_t> heard = plat::AdvanceManualSound(piece);
      for (size_t i = 0; i < heard.size(); i += 2) left.push_back(heard[i]);
      DPlayUpdatePass();
      if (heard.empty()) break;
    }
    return left;
  }
  std::string dir_;
};

TEST_F(FilePlayer, AOneShotPlaysOnceThenSilenceAndClosesItself) {
  const std::vector<int16_t> s = Pattern(2000);  // 4000 bytes
  ASSERT_EQ(DPlayFile(File("a.raw", s).c_str(), 0, 12), 1);
  EXPECT_NE(V(12).file, 0);
  const std::vector<int16_t> heard = Hear(4000);
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(heard[i], i < 2000 ? s[i] : 0) << i;
  // Closed once the write counter passes 4000 + 2 x 151 200 bytes.
  while (V(12).file != 0 && V(12).written < 4000 + 2 * 151200) Hear(1000);
  EXPECT_NE(V(12).file, 0);
  EXPECT_GE(V(12).written, 4000 + 2 * 151200);
  Hear(3000);
  EXPECT_EQ(V(12).file, 0);
  EXPECT_EQ(V(12).created, 0);
  EXPECT_EQ(DPlayFileCheck(12), 0);
}

TEST_F(FilePlayer, ALoopKeepsPlayingWhileTheCheckTurnsZeroAfterOnePass) {
  const std::vector<int16_t> s = Pattern(2000);
  ASSERT_EQ(DPlayFile(File("a.raw", s).c_str(), 1, 12), 1);
  std::vector<int16_t> heard;
  bool passedEnd = false;
  for (int round = 0; round < 10; ++round) {
    const int32_t position = DGetZeit(12);
    EXPECT_EQ(DPlayFileCheck(12), position <= 4000 ? 1 : 0) << position;
    passedEnd = passedEnd || position > 4000;
    const std::vector<int16_t> piece = Hear(500, 500);
    heard.insert(heard.end(), piece.begin(), piece.end());
  }
  EXPECT_TRUE(passedEnd);
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], s[i % 2000]) << i;
}

TEST_F(FilePlayer, FilesNoLongerThanTheMinimumWriteAreStreamedToo) {
  const std::vector<int16_t> s = Pattern(500);  // 1000 bytes
  const std::string path = File("short.raw", s);
  ASSERT_EQ(DPlayFile(path.c_str(), 1, 14), 1);
  std::vector<int16_t> heard = Hear(90000);
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], s[i % 500]) << "loop without a gap at " << i;
  ASSERT_EQ(DPlayFile(path.c_str(), 0, 14), 1);
  heard = Hear(90000);
  // Once, not again each buffer length (75 600 frames).
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], i < 500 ? s[i] : 0) << i;
}

TEST_F(FilePlayer, ANewFileOnAPlayingSlotReplacesTheOld) {
  const std::vector<int16_t> a = Pattern(3000);
  std::vector<int16_t> b(1500);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(-100 - static_cast<int>(i));
  ASSERT_EQ(DPlayFile(File("a.raw", a).c_str(), 1, 8), 1);
  Hear(2000);
  ASSERT_EQ(DPlayFile(File("b.raw", b).c_str(), 0, 8), 1);
  EXPECT_EQ(V(8).end, 3000);
  const std::vector<int16_t> heard = Hear(2000);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(heard[i], i < 1500 ? b[i] : 0) << i;
}

TEST_F(FilePlayer, SlotsOutsideTheTableAndSlotsWithoutAFileAreRefused) {
  const std::string path = File("a.raw", Pattern(100));
  for (int32_t slot : {-1, 0, 29, 1000}) {
    EXPECT_EQ(DPlayFile(path.c_str(), 0, slot), 1) << slot;
    EXPECT_EQ(DPlayFileCheck(slot), 0) << slot;
    EXPECT_EQ(DPlayFileClose(slot), 1) << slot;
  }
  DStartImpl(9);
  EXPECT_EQ(DPlayFileClose(9), 1);  // no file: the voice stays
  EXPECT_EQ(V(9).created, 1);
  EXPECT_EQ(DPlayFileCheck(9), 0);
  // A file that does not exist releases the voice; the result is still 1.
  EXPECT_EQ(DPlayFile((dir_ + "missing.raw").c_str(), 0, 9), 1);
  EXPECT_EQ(V(9).created, 0);
  EXPECT_EQ(V(9).file, 0);
  ASSERT_EQ(DPlayFile(path.c_str(), 0, 9), 1);
  EXPECT_EQ(DPlayFileClose(9), 0);
  EXPECT_EQ(V(9).file, 0);
  EXPECT_EQ(V(9).origin, nullptr);
}

uint32_t gNow = 0;
uint32_t HandClock() { return gNow; }

TEST_F(FilePlayer, DrumSlotsTakeTheDrumsPanAndWriteTheirPeaksAhead) {
  plat::SetTimeSource(HandClock);
  gNow = 7000;
  RDrum("LautSprecher", 40, 0);
  RDrum("LautSprecher", 250, 15);
  std::vector<int16_t> s(4000, 0);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i % 80 == 5 ? -1 : 1) * (i / 80 * 100 + 7));
  const std::string path = File("drum.raw", s);
  ASSERT_EQ(DPlayFile(path.c_str(), 0, 10), 1);  // the first query starts the level clock
  EXPECT_EQ(V(10).pan, 49 * 40 - 6223);
  // Entry k holds the peak of samples 80k + 5j, j < 16: the negative one.
  for (int k = 0; k < 49; ++k) ASSERT_EQ(gEngine.drums.LevelRing[k], k * 100 + 7) << k;
  EXPECT_EQ(gEngine.drums.LevelRing[50], 0);
  ASSERT_EQ(DPlayFile(path.c_str(), 0, 25), 1);
  EXPECT_EQ(V(25).pan, plat::kPanRight);
  ASSERT_EQ(DPlayFile(path.c_str(), 0, 26), 1);
  EXPECT_EQ(V(26).pan, 0);  // no drum behind slot 26: centre
  // 1000 ms later the next start clears what has passed and writes from
  // entry 551 on.
  gNow = 8000;
  ASSERT_EQ(DPlayFile(path.c_str(), 0, 11), 1);
  EXPECT_EQ(gEngine.drums.LevelRing[3], 0);
  EXPECT_EQ(gEngine.drums.LevelRing[551], 7);
  EXPECT_EQ(gEngine.drums.LevelRing[552], 107);
  EXPECT_EQ(RDrum("GetAnzeige", 0, 0), 7);
}

}  // namespace
