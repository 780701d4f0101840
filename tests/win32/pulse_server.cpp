/*
 * Reads the sound tests' settings from the environment and serialises those tests across processes
 * through a named mutex, which the lock's constructor waits for and its destructor releases. An
 * unset variable reads the same as an empty one.
 */
#include "win32/pulse_server.h"

#include <windows.h>

#include <cstdlib>

namespace qpz::test {
namespace {

constexpr DWORD kLongestWaitMs = 180000;  // longer than any sound test takes

std::string Setting(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

bool PulseServerExpected() { return !Setting("QPZ_PULSE_DIR").empty(); }
std::string MicrophoneFeed() { return Setting("QPZ_PULSE_MIC_WAV"); }

SoundDevicesLock::SoundDevicesLock() {
  HANDLE m = CreateMutexA(nullptr, FALSE, "qpz_test_sound_devices");
  if (m == nullptr) return;
  mutex_ = m;
  const DWORD r = WaitForSingleObject(m, kLongestWaitMs);
  // An abandoned mutex still passes to the waiter, so it counts as held and must be released; a
  // timeout leaves held_ false.
  held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

SoundDevicesLock::~SoundDevicesLock() {
  if (mutex_ == nullptr) return;
  if (held_) ReleaseMutex(static_cast<HANDLE>(mutex_));
  CloseHandle(static_cast<HANDLE>(mutex_));
}

}  // namespace qpz::test
