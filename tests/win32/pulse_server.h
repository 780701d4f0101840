// The private PulseAudio server that scripts/wine-pulse starts for the sound
// tests under Wine, as the tests see it through its exports.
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

}  // namespace qpz::test
