// The chain's memory in the engine: where the rings and the work buffer lie
// in EffectBlock, the resets the player and the keywords use, and the
// engine form of the chain with the player's stretch mode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/effect_chain.h"
#include "engine/engine_state.h"
#include "output/player_hooks.h"
#include "qpz32d5.h"

namespace qpz::test {
namespace {

// The beat choice, the engine and the hooks are global, so both ends of a test set the beat with
// the same two ATyp calls. In SetUp they come before AInit, because the memory is laid out for the
// beat in force at that time. TearDown also takes out the stretch hook, which would otherwise
// bypass the chain in later tests.
class EffectMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ATyp(200);
    ATyp(0);
    ASSERT_EQ(AInit(0) & 1, 0);
  }
  void TearDown() override {
    Hooks().stretchMode = nullptr;
    AEnd();
    ATyp(200);
    ATyp(0);
  }
};

TEST_F(EffectMemory, RingsAndWorkBufferLieInEffectBlock) {
  const EffectRings r = EngineEffectRings();
  uint8_t* block = gEngine.buffers.EffectBlock;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(r.work), block);
  // At four bytes an entry the 16 spare entries are the 64 bytes that separate the work buffer
  // from the echo ring. The echo ring takes 4 * 37800 = 2 * 75600 bytes, and another 64 bytes lie
  // between it and the robot ring.
  EXPECT_EQ(r.workCapacity, 75600 + 16);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(r.echo), block + 4 * 75600 + 64);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(r.robot), block + 6 * 75600 + 128);
  EXPECT_EQ(r.ringLength, 37800);
  // The robot ring ends inside the block.
  EXPECT_LE(6 * 75600 + 128 + 4 * r.ringLength, gEngine.buffers.EffectBlockBytes);
}

TEST_F(EffectMemory, ALongerBeatChosenWhileReadyKeepsTheRingsInsideTheBlock) {
  ATyp(210);  // 90 bpm: a beat of 117 600 bytes
  ATyp(0);
  ASSERT_EQ(gEngine.grid.BeatBytes, 117600);
  // The grid follows the new choice, but the block keeps the size it got from AInit, so the chain
  // must go on using the old beat. With 117600 the robot ring would begin at byte 705728 instead
  // of 453728.
  EXPECT_EQ(EffectBeatBytes(), 75600);
  const EffectRings r = EngineEffectRings();
  EXPECT_LE(reinterpret_cast<uint8_t*>(r.robot + r.ringLength),
            gEngine.buffers.EffectBlock + gEngine.buffers.EffectBlockBytes);
}

TEST_F(EffectMemory, ResetsClearWhatTheyName) {
  const EffectRings r = EngineEffectRings();
  EffectState& s = gEngine.effects.state;
  // Run again before each reset, so that one reset can't hide what the next leaves out. The rings
  // get different values, 5 and 6, to tell them apart.
  auto dirty = [&] {
    std::fill(r.echo, r.echo + r.ringLength, 5);
    std::fill(r.robot, r.robot + r.ringLength, 6);
    s.History[10] = 3;
    s.HistoryPos = 44;
    s.RunningSum = s.x1 = s.x2 = s.y1 = s.y2 = s.SlopePrev = s.SlewPrev = 9;
    s.SlewStep = 4096;
  };
  auto clean = [&] {
    // SlewStep goes back to 512, not to 0 like the other values.
    return s.History[10] == 0 && s.HistoryPos == 0 && s.RunningSum == 0 && s.x1 == 0 && s.x2 == 0 && s.y1 == 0 &&
           s.y2 == 0 && s.SlopePrev == 0 && s.SlewPrev == 0 && s.SlewStep == 512;
  };
  dirty();
  ResetEffectState();
  EXPECT_TRUE(clean());
  EXPECT_EQ(r.echo[r.ringLength - 1], 0);
  EXPECT_EQ(r.robot[0], 0);
  EXPECT_EQ(r.robot[r.ringLength - 1], 0);

  dirty();
  ResetEffectStateKeepRobotRing();
  EXPECT_TRUE(clean());
  EXPECT_EQ(r.echo[0], 0);
  // The first and last entries still hold their 6, while the echo ring and the running values are
  // reset.
  EXPECT_EQ(r.robot[0], 6);
  EXPECT_EQ(r.robot[r.ringLength - 1], 6);

  dirty();
  ClearEchoRing();
  EXPECT_EQ(r.echo[r.ringLength - 1], 0);
  EXPECT_EQ(r.robot[0], 6);
  ClearRobotRing();
  EXPECT_EQ(r.robot[r.ringLength - 1], 0);
  EXPECT_EQ(s.HistoryPos, 44);  // ring clearing leaves the running values
}

TEST_F(EffectMemory, EngineFormUsesTheEngineCoefficientsAndTheStretchMode) {
  ResetEffectState();
  EffectCoefficients& c = gEngine.effects.coefficients;
  c = EffectCoefficients{};
  c.VolumeOn = 1;
  // A gain of 1024 would be unity, so 1000 * 512 / 1024 gives 500. The other stages keep their
  // defaults and must not change the signal.
  c.OutputGain = 512;  // half
  std::vector<int16_t> in = {1000, -2000, 30000}, out(3);
  EffectChain(out.data(), out.data() + out.size(), 0, in.data());
  EXPECT_EQ(out, (std::vector<int16_t>{500, -1000, 15000}));

  // With the hook returning 1 the chain copies its input unchanged, although the volume stage is
  // still on.
  Hooks().stretchMode = [] { return int32_t{1}; };
  EffectChain(out.data(), out.data() + out.size(), 0, in.data());
  EXPECT_EQ(out, in);
}

// Uses no fixture, because it needs the engine not to be set up; the assert checks this first. The
// 7s show that the chain returns without writing to its destination.
TEST(EffectChainNotReady, WithoutEffectBlockTheDestinationIsLeftAlone) {
  ASSERT_EQ(gEngine.buffers.EffectBlock, nullptr);
  std::vector<int16_t> in = {1, 2}, out = {7, 7};
  EffectChain(out.data(), out.data() + 2, 0, in.data());
  EXPECT_EQ(out, (std::vector<int16_t>{7, 7}));
  ResetEffectState();  // nothing to clear, no fault
}

}  // namespace
}  // namespace qpz::test
