// The ALSA sink: period-sized blocking writes to a PCM device, with recovery
// from underruns (each one counted).
#include "platform/soft_sound/sound_internal.h"

#ifdef QPZ_HAVE_ALSA
#include "platform/posix/alsa_pcm.h"

#include <cerrno>

namespace qpz::plat {
namespace {

// A device that takes frames faster than it can play them (ALSA's null or
// file plugins) is held to real time once it is this far ahead.
constexpr int32_t kMaxLeadMs = 1000;

class AlsaSink : public SoundSink {
 public:
  AlsaSink(snd_pcm_t* pcm, int32_t period) : pcm_(pcm), period_(period) {}
  ~AlsaSink() override {
    Alsa().pcm_drain(pcm_);
    Alsa().pcm_close(pcm_);
  }
  int32_t PeriodFrames() const override { return period_; }
  void Write(const int16_t* frames, int32_t count) override {
    int32_t done = 0;
    int failures = 0;
    while (done < count) {
      const snd_pcm_sframes_t n =
          Alsa().pcm_writei(pcm_, frames + static_cast<ptrdiff_t>(done) * kMixChannels,
                         static_cast<snd_pcm_uframes_t>(count - done));
      if (n >= 0) {
        done += static_cast<int32_t>(n);
        continue;
      }
      if (n == -EPIPE) CountUnderrun();
      // Underrun (EPIPE), suspend (ESTRPIPE) or an interrupted call: ALSA's
      // own recovery prepares or resumes the stream. Anything else drops the
      // period, so that a broken device cannot stall the mixer for long.
      if (Alsa().pcm_recover(pcm_, static_cast<int>(n), 1) < 0 || ++failures > 4) return;
    }
    pacer_.Wait(count);
  }

 private:
  snd_pcm_t* pcm_;
  int32_t period_;
  RealTimePacer pacer_{kMaxLeadMs, false};
};

}  // namespace

std::unique_ptr<SoundSink> OpenAlsaSink(const std::string& device) {
  int32_t period = 0;
  snd_pcm_t* pcm = OpenAlsaPcm(device, SND_PCM_STREAM_PLAYBACK, 0, kMixChannels, kMixRate, &period);
  if (pcm == nullptr) return nullptr;
  return std::make_unique<AlsaSink>(pcm, period);
}

}  // namespace qpz::plat

#else

namespace qpz::plat {
std::unique_ptr<SoundSink> OpenAlsaSink(const std::string&) { return nullptr; }
}  // namespace qpz::plat

#endif
