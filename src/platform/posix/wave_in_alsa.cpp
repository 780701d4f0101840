// ALSA capture as the source of the wave input: a thread reads periods from
// the capture device and delivers them. A device that yields frames faster
// than real time (ALSA's null or file plugins) is held to real time once it
// is a second ahead, as the playback sink is.
#include "platform/soft_sound/capture_source.h"

#ifdef QPZ_HAVE_ALSA
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/posix/alsa_pcm.h"
#include "platform/soft_sound/sound_internal.h"

namespace qpz::plat {
namespace {

constexpr int32_t kMaxLeadMs = 1000;
constexpr int kWaitMs = 20;  // how often the reader looks at its stop flag

class AlsaCapture : public CaptureSource {
 public:
  AlsaCapture(snd_pcm_t* pcm, int32_t channels, int32_t period) : pcm_(pcm), channels_(channels), period_(period) {}
  ~AlsaCapture() override {
    Stop();
    Alsa().pcm_close(pcm_);
  }

  bool Start(CaptureSink* sink) override {
    Stop();
    sink_ = sink;
    if (Alsa().pcm_prepare(pcm_) < 0 || Alsa().pcm_start(pcm_) < 0) return false;
    stop_ = false;
    try {
      thread_ = std::thread(&AlsaCapture::ReadLoop, this);
    } catch (...) {
      Alsa().pcm_drop(pcm_);
      return false;
    }
    return true;
  }

  void Stop() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    Alsa().pcm_drop(pcm_);
  }

 private:
  void ReadLoop() {
    std::vector<int16_t> block(static_cast<size_t>(period_) * static_cast<size_t>(channels_));
    RealTimePacer pacer(kMaxLeadMs, false);
    int failures = 0;
    while (!stop_.load()) {
      const int ready = Alsa().pcm_wait(pcm_, kWaitMs);
      if (ready == 0) continue;
      const snd_pcm_sframes_t n = Alsa().pcm_readi(pcm_, block.data(), static_cast<snd_pcm_uframes_t>(period_));
      if (n > 0) {
        failures = 0;
        sink_->Deliver(block.data(), static_cast<int32_t>(n));
        pacer.Wait(static_cast<int32_t>(n));
        continue;
      }
      if (n == -EAGAIN || n == 0) continue;
      // An overrun (EPIPE) or a suspend: ALSA's own recovery restarts the
      // stream; a device that keeps failing ends the capture.
      if (Alsa().pcm_recover(pcm_, static_cast<int>(n), 1) < 0 || ++failures > 4) return;
      Alsa().pcm_start(pcm_);
    }
  }

  snd_pcm_t* pcm_;
  int32_t channels_;
  int32_t period_;
  CaptureSink* sink_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{true};
};

}  // namespace

std::unique_ptr<CaptureSource> OpenAlsaCapture(const std::string& device, const SoundFormat& format) {
  int32_t period = 0;
  snd_pcm_t* pcm =
      OpenAlsaPcm(device, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK, format.channels, format.samplesPerSec, &period);
  if (pcm == nullptr) return nullptr;
  return std::make_unique<AlsaCapture>(pcm, format.channels, period);
}

}  // namespace qpz::plat

#else

namespace qpz::plat {
std::unique_ptr<CaptureSource> OpenAlsaCapture(const std::string&, const SoundFormat&) { return nullptr; }
}  // namespace qpz::plat

#endif
