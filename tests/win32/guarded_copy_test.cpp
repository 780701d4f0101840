// The guarded copy against real no-access pages: it stops at the page and
// says how much it copied, on every fault and on several threads at once,
// and the drum renderer survives a host pattern table that points there.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <thread>
#include <vector>

#include "effects/drum_renderer.h"
#include "engine/engine_state.h"
#include "engine/shared.h"
#include "platform/guarded_copy.h"
#include "qpz32d5.h"

namespace qpz {
namespace {

constexpr size_t kPage = 4096;

// Two readable pages, then a no-access one.
class NoAccessPage : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = static_cast<uint8_t*>(::VirtualAlloc(nullptr, 3 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base_, nullptr);
    for (size_t i = 0; i < 2 * kPage; ++i) base_[i] = static_cast<uint8_t>(i * 13 + 1);
    DWORD old = 0;
    ASSERT_TRUE(::VirtualProtect(base_ + 2 * kPage, kPage, PAGE_NOACCESS, &old));
  }
  void TearDown() override { ::VirtualFree(base_, 0, MEM_RELEASE); }
  uint8_t* Unreadable() const { return base_ + 2 * kPage; }
  uint8_t* base_ = nullptr;
};

TEST_F(NoAccessPage, TheCopyStopsAtThePageWithWhatItCopied) {
  struct Case {
    size_t from, bytes, copied;
  };
  const Case cases[] = {
      {0, 2 * kPage, 2 * kPage},           // all readable
      {0, 3 * kPage, 2 * kPage},           // up to the page
      {100, 3 * kPage, 2 * kPage - 100},   // an unaligned start
      {2 * kPage - 1, 2, 1},               // one byte before the page
      {2 * kPage, 16, 0},                  // starts in it
      {2 * kPage + 100, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dst(c.bytes + 8, 0xEE);
    EXPECT_EQ(plat::GuardedCopy(dst.data(), base_ + c.from, c.bytes), c.copied) << c.from << "+" << c.bytes;
    EXPECT_EQ(std::memcmp(dst.data(), base_ + c.from, c.copied), 0) << c.from;
    EXPECT_EQ(dst[c.copied], 0xEE) << c.from;  // nothing written past what was copied
  }
}

TEST_F(NoAccessPage, EveryOneOfManyFaultsStopsItsCopyOnEveryThread) {
  auto copies = [this](int* stopped) {
    std::vector<uint8_t> dst(2 * kPage);
    for (int i = 0; i < 500; ++i) {
      if (plat::GuardedCopy(dst.data(), base_ + kPage + 7, 2 * kPage) == kPage - 7) ++*stopped;
    }
  };
  int a = 0, b = 0, c = 0;
  std::thread other(copies, &b), third(copies, &c);
  copies(&a);
  other.join();
  third.join();
  EXPECT_EQ(a, 500);
  EXPECT_EQ(b, 500);
  EXPECT_EQ(c, 500);
  // A guarded run that faults says so and the next one runs on.
  struct Touch {
    static void Read(void* p) { (void)*static_cast<volatile uint8_t*>(p); }
  };
  EXPECT_FALSE(plat::GuardedRun(Touch::Read, Unreadable()));
  EXPECT_TRUE(plat::GuardedRun(Touch::Read, base_));
}

// The drum renderer with a pattern table (ADrum) and a section list (LDrum)
// in host memory that cannot be read: the block stays silent and the next
// one, from a readable table, plays.
TEST_F(NoAccessPage, TheDrumRendererSurvivesAnUnreadableHostTable) {
  gEngine.drums = DrumMachine{};
  ATyp(200);
  ATyp(0);
  const int32_t beat = gEngine.grid.BeatBytes, step = gEngine.grid.StepBytes, frames = gEngine.grid.StepFrames;
  std::vector<int16_t> block(3 * beat, 0);
  gEngine.buffers.DrumBlock = reinterpret_cast<uint8_t*>(block.data());
  gEngine.buffers.DrumBlockBytes = 6 * beat;
  gEngine.drums.DrumRing = block.data() + beat / 2;
  gEngine.drums.DrumRingBytes = 4 * beat;
  std::vector<int16_t> sound(2 * frames);
  for (int32_t i = 0; i < 2 * frames; ++i) sound[i] = static_cast<int16_t>(1 + i % 1400);
  gEngine.drums.Drums[0].view = sound.data();
  gEngine.drums.Drums[0].size = 4 * frames;
  gEngine.drums.Drums[0].speaker = 128;
  std::vector<uint16_t> rows(kPatternRowWords * (kPreviewRow + 1), 0);
  rows[0] = 1;  // drum 0 on the first step of row 0

  RDrum("ADrum", reinterpret_cast<intptr_t>(Unreadable()), 0);
  RenderDrums(step, 0);
  for (int32_t i = 0; i < frames; i += 5) ASSERT_EQ(LoadShared(gEngine.drums.DrumRing)[2 * i], 0) << i;
  RDrum("ADrum", reinterpret_cast<intptr_t>(rows.data()), 0);
  RenderDrums(step, 0);
  EXPECT_EQ(LoadShared(gEngine.drums.DrumRing)[2 * 5], sound[5]);
  RDrum("LDrum", reinterpret_cast<intptr_t>(Unreadable() + 64), 0);
  RenderDrums(step, 0);
  EXPECT_EQ(LoadShared(gEngine.drums.DrumRing)[2 * 5], 0);

  gEngine.drums = DrumMachine{};
  gEngine.buffers.DrumBlock = nullptr;
  gEngine.buffers.DrumBlockBytes = 0;
}

}  // namespace
}  // namespace qpz
