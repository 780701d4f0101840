// Sample preparation on arbitrary files: the header recognition, the decoding
// through the mixing entry, and for drum slots the resampling and the chain.
// The input's first byte chooses the target (0 or a drum slot), the pitch,
// the direction, the echo and the fade; the rest is the source file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qpz32d5.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/qpz-fuzz-preparation-" + std::to_string(::getpid()) + "-";
  }();
  return dir;
}

bool Ready() {
  static const bool ready = [] {
    ::setenv("QPZ_AUDIO", "none", 1);
    return (AInit(0) & 1) == 0;
  }();
  return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || !Ready()) return 0;
  const uint8_t choice = data[0];
  const std::string source = Dir() + "in.smp";
  const std::string out = Dir() + "out.raw";
  std::FILE* f = std::fopen(source.c_str(), "wb");
  if (f == nullptr) return 0;
  if (std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
  std::fclose(f);
  const int32_t target = (choice & 1) ? 1 + (choice >> 4) : 0;
  if (target > 0) {
    RDrum("DrumPitch", static_cast<int32_t>(choice >> 1 & 7) * 4 - 14, target - 1);
    RDrum("Reverse", choice >> 2 & 1, target - 1);
    RDrum("DrumVolume", 30000, target - 1);
    RDrum("DEchoLed", choice >> 3 & 1, 0);
    RDrum("DFilterLed", 1, 0);
    RDrum("DDistortionLed", 1, 0);
    RDrum("DEchoTime", 20000, 0);
    RDrum("DFeedback", 30000, 0);
  }
  const int32_t result = RWavToTemp(source.c_str(), out.c_str(), target, 0, 0, 0, choice >> 5 & 1);
  if (result != 0 && result != 1) std::abort();
  return 0;
}
