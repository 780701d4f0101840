// A test that runs the whole engine with the hand-driven sound clock as its
// sound device; the engine is ended after each test. A build without the
// software sound device skips the whole fixture, or, for a fixture made with
// `kTestsSkipThemselves`, only the tests that start the output (each says so
// with QPZ_NEEDS_SOFT_SOUND); the others run with no sound device opened.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/engine_state.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/posix_only.h"

namespace qpz::test {

class ManualSoundEngine : public ::testing::Test {
 protected:
  enum Skipping { kFixtureSkips, kTestsSkipThemselves };
  explicit ManualSoundEngine(Skipping skipping = kFixtureSkips) : skipping_(skipping) {}
  void SetUp() override {
    if (skipping_ == kFixtureSkips) QPZ_NEEDS_SOFT_SOUND();
    set_ = true;
#ifdef QPZ_HAVE_SOFT_SOUND
    plat::SetSoundSinkOverride("manual");
#endif
    deviceOpenBefore_ = gEngine.sound.DeviceOpen;
  }
  void TearDown() override {
    if (!set_) return;
#ifndef QPZ_HAVE_SOFT_SOUND
    // The system's device plays in real time: a test that opened it did not
    // run on the clock it believes it drives.
    if (deviceOpenBefore_ == 0) {
      EXPECT_EQ(gEngine.sound.DeviceOpen, 0) << "the test started the sound output: it needs QPZ_NEEDS_SOFT_SOUND()";
    }
#endif
    AEnd();
#ifdef QPZ_HAVE_SOFT_SOUND
    plat::SetSoundSinkOverride("");
#endif
  }

 private:
  Skipping skipping_;
  bool set_ = false;
  int32_t deviceOpenBefore_ = 0;
};

}  // namespace qpz::test
