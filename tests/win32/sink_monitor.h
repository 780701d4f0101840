// What the default sink of the private PulseAudio server plays, recorded from
// its monitor through the system's wave input (Wine's input device "Monitor
// of qpz_out"): 44.1 kHz 16-bit stereo, as the engine plays.
#pragma once
#include <cstdint>
#include <vector>

namespace qpz::test {

class SinkMonitor {
 public:
  // Opens the monitor and starts recording into buffers for `seconds`
  // seconds; Started() says whether it could.
  explicit SinkMonitor(int seconds);
  ~SinkMonitor();
  SinkMonitor(const SinkMonitor&) = delete;
  SinkMonitor& operator=(const SinkMonitor&) = delete;

  bool Started() const { return device_ != 0; }
  // Stops and returns the interleaved samples recorded, in order.
  std::vector<int16_t> Stop();

 private:
  struct Buffer;
  uintptr_t device_ = 0;
  std::vector<Buffer*> buffers_;
};

}  // namespace qpz::test
