// The software sound device's test seams in a build over the system's own
// sound services, which has no software device (QPZ_SOFT_SOUND off: the
// Windows build). Every test that drives them skips first
// (QPZ_NEEDS_SOFT_SOUND in support/posix_only.h); one that reaches them fails
// here, so that no test passes without the device it believes it drives.
#include <gtest/gtest.h>

#include "platform/soft_sound/device_test_seams.h"
#include "platform/soft_sound/sound_test_seams.h"

namespace qpz::plat {
namespace {

void Absent(const char* seam) {
  ADD_FAILURE() << seam << ": this build has no software sound device; the test must skip (QPZ_NEEDS_SOFT_SOUND)";
}

}  // namespace

SoundStats GetSoundStats() {
  Absent("GetSoundStats");
  return {};
}
void SetSoundSinkOverride(const std::string&) { Absent("SetSoundSinkOverride"); }
void FailNextSoundDeviceCreations(int32_t) { Absent("FailNextSoundDeviceCreations"); }
void SetInitialPrimaryFormat(int32_t, int16_t, int16_t) { Absent("SetInitialPrimaryFormat"); }
std::vector<int16_t> AdvanceManualSound(int32_t) {
  Absent("AdvanceManualSound");
  return {};
}
void RenderSoundForTest(SoundDevice*, int16_t*, int32_t) { Absent("RenderSoundForTest"); }

void SetWaveInOverride(const std::string&) { Absent("SetWaveInOverride"); }
void SetWaveInHalfDuplex(bool) { Absent("SetWaveInHalfDuplex"); }
void FailNextWaveInOpens(int32_t) { Absent("FailNextWaveInOpens"); }
void SetWaveOutCapsOverride(const std::string&) { Absent("SetWaveOutCapsOverride"); }
void SetMixerOverride(const std::string&) { Absent("SetMixerOverride"); }
void ResetVirtualMixer() { Absent("ResetVirtualMixer"); }
void SetVirtualRecordingSources(const std::vector<uint32_t>&) { Absent("SetVirtualRecordingSources"); }

}  // namespace qpz::plat
