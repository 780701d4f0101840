// The private PulseAudio server that scripts/wine-pulse starts for the sound
// tests under Wine, as the tests see it through its exports, and the lock
// that keeps the test processes from sharing its devices at one time.
#pragma once
#include <string>

namespace qpz::test {

// True when the run was started with the server (QPZ_PULSE_DIR set): the
// sound tests then fail rather than skip when the system has no device.
bool PulseServerExpected();
// The microphone feed as Wine names it (QPZ_PULSE_MIC_WAV): while that file
// exists the server plays it into the default source, over and over. Empty
// without the server.
std::string MicrophoneFeed();

// Holds the sound devices for one test: a test in another process (ctest
// runs them side by side) that takes it waits until this one lets go, so
// that no test hears another's sound or moves its volumes. A named mutex of
// the session; one that its holder left by ending counts as free.
class SoundDevicesLock {
 public:
  SoundDevicesLock();
  ~SoundDevicesLock();
  SoundDevicesLock(const SoundDevicesLock&) = delete;
  SoundDevicesLock& operator=(const SoundDevicesLock&) = delete;
  bool Held() const { return held_; }

 private:
  void* mutex_ = nullptr;
  bool held_ = false;
};

}  // namespace qpz::test
