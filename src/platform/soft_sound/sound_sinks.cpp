// The sinks that stand in for a sound card: the choice by QPZ_AUDIO, the
// real-time clock (null, or a WAV file of what was heard), the hand-driven
// clock of tests, and the thread that feeds a real-time sink.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/soft_sound/sound_internal.h"

namespace qpz::plat {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kClockPeriodFrames = 441;  // 10 ms
// A real-time sink holds this much; a period later than that is an underrun.
constexpr int32_t kClockDepthMs = 50;

void PutLe(uint8_t* at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Paces writes to the real-time clock, counting underruns and late periods.
class ClockSink : public SoundSink {
 public:
  explicit ClockSink(std::FILE* file) : file_(file) {}
  ~ClockSink() override {
    if (file_ == nullptr) return;
    // Complete the header with the sizes of what was heard.
    uint8_t size[4];
    PutLe(size, static_cast<uint32_t>(36 + dataBytes_), 4);
    std::fseek(file_, 4, SEEK_SET);
    std::fwrite(size, 1, 4, file_);
    PutLe(size, static_cast<uint32_t>(dataBytes_), 4);
    std::fseek(file_, 40, SEEK_SET);
    std::fwrite(size, 1, 4, file_);
    std::fclose(file_);
  }
  int32_t PeriodFrames() const override { return kClockPeriodFrames; }
  void Write(const int16_t* frames, int32_t count) override {
    if (file_ != nullptr) {
      const size_t bytes = static_cast<size_t>(count) * kMixChannels * sizeof(int16_t);
      if (std::fwrite(frames, 1, bytes, file_) == bytes) dataBytes_ += static_cast<int64_t>(bytes);
    }
    pacer_.Wait(count);
  }

 private:
  std::FILE* file_;
  int64_t dataBytes_ = 0;
  RealTimePacer pacer_{0, true};
};

// Takes what it is given; time moves only when a test advances it.
class ManualSink : public SoundSink {
 public:
  int32_t PeriodFrames() const override { return kClockPeriodFrames; }
  void Write(const int16_t*, int32_t) override {}
  bool RealTime() const override { return false; }
};

std::FILE* OpenWavFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  uint8_t h[44] = {};
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, 36, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);
  PutLe(h + 22, kMixChannels, 2);
  PutLe(h + 24, kMixRate, 4);
  PutLe(h + 28, kMixRate * 4, 4);
  PutLe(h + 32, 4, 2);
  PutLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  if (std::fwrite(h, 1, sizeof h, f) != sizeof h) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

void FeederLoop(SoundDevice::State* device) {
  const int32_t period = device->sink->PeriodFrames();
  std::vector<int16_t> block(static_cast<size_t>(period) * kMixChannels);
  while (!device->stopFeeder.load()) {
    RenderMix(device, block.data(), period);
    device->sink->Write(block.data(), period);
  }
}

}  // namespace

void RealTimePacer::Wait(int32_t frames) {
  const auto now = Clock::now();
  if (!started_) {
    started_ = true;
    due_ = now;
  }
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(now - due_).count();
  if (late > 0 && countLate_) NoteSinkGap(static_cast<int32_t>(late));
  // A clock sink may fall behind by its depth and catch up; past that it ran
  // dry and starts again from now.
  if (late > (countLate_ ? kClockDepthMs : 0)) {
    if (countLate_) CountUnderrun();
    due_ = now;
  }
  due_ += std::chrono::microseconds(static_cast<int64_t>(frames) * 1000000 / kMixRate);
  std::this_thread::sleep_until(due_ - std::chrono::milliseconds(leadMs_));
}

std::unique_ptr<SoundSink> OpenClockSink(const std::string& path) {
  std::FILE* file = nullptr;
  if (!path.empty()) {
    file = OpenWavFile(path);
    if (file == nullptr) return nullptr;
  }
  return std::make_unique<ClockSink>(file);
}

std::unique_ptr<SoundSink> OpenManualSink() { return std::make_unique<ManualSink>(); }

std::unique_ptr<SoundSink> OpenSink(const std::string& setting) {
  if (setting.empty()) {
    // The default: the system's default card, else the silent clock.
    std::unique_ptr<SoundSink> sink = OpenAlsaSink("default");
    return sink ? std::move(sink) : OpenClockSink("");
  }
  if (setting == "null") return OpenClockSink("");
  if (setting == "manual") return OpenManualSink();
  if (setting == "alsa") return OpenAlsaSink("default");
  if (setting.rfind("alsa:", 0) == 0 && setting.size() > 5) return OpenAlsaSink(setting.substr(5));
  if (setting.rfind("wav:", 0) == 0 && setting.size() > 4) return OpenClockSink(setting.substr(4));
  return nullptr;
}

void StartFeeder(SoundDevice::State* device) {
  device->stopFeeder = false;
  device->feeder = std::thread(FeederLoop, device);
}

void StopFeeder(SoundDevice::State* device) {
  device->stopFeeder = true;
  if (device->feeder.joinable()) device->feeder.join();
}

}  // namespace qpz::plat
