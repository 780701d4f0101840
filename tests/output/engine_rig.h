// A test that runs the whole engine with the hand-driven sound clock as its
// sound device; the engine is ended after each test.
#pragma once
#include <gtest/gtest.h>

#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/posix_only.h"

namespace qpz::test {

class ManualSoundEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    QPZ_NEEDS_SOFT_SOUND();
    plat::SetSoundSinkOverride("manual");
  }
  void TearDown() override {
    if (IsSkipped()) return;
    AEnd();
    plat::SetSoundSinkOverride("");
  }
};

}  // namespace qpz::test
