#include "win32/pulse_server.h"

#include <cstdlib>

namespace qpz::test {
namespace {

std::string Setting(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

bool PulseServerExpected() { return !Setting("QPZ_PULSE_DIR").empty(); }
std::string MicrophoneFeed() { return Setting("QPZ_PULSE_MIC_WAV"); }

}  // namespace qpz::test
