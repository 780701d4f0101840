// Opening an ALSA PCM stream (see alsa_pcm.h).
#include "platform/posix/alsa_pcm.h"

#ifdef QPZ_HAVE_ALSA
namespace qpz::plat {
namespace {

constexpr unsigned kLatencyUs = 50000;
constexpr snd_pcm_uframes_t kDefaultPeriod = 441;
constexpr snd_pcm_uframes_t kMaxPeriod = 16384;

// ALSA prints its errors on stderr; a library keeps quiet and reports
// through its results instead.
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

snd_pcm_t* OpenAlsaPcm(const std::string& device, snd_pcm_stream_t stream, int mode, int32_t channels, int32_t rate,
                       int32_t* periodFrames) {
  if (!LoadAlsa()) return nullptr;
  Alsa().lib_error_set_handler(QuietErrors);
  snd_pcm_t* pcm = nullptr;
  if (Alsa().pcm_open(&pcm, device.c_str(), stream, mode) < 0) return nullptr;
  if (Alsa().pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                         static_cast<unsigned>(rate), 1, kLatencyUs) < 0) {
    Alsa().pcm_close(pcm);
    return nullptr;
  }
  snd_pcm_uframes_t bufferSize = 0;
  snd_pcm_uframes_t periodSize = 0;
  if (Alsa().pcm_get_params(pcm, &bufferSize, &periodSize) < 0 || periodSize == 0) periodSize = kDefaultPeriod;
  if (periodSize > kMaxPeriod) periodSize = kMaxPeriod;
  *periodFrames = static_cast<int32_t>(periodSize);
  return pcm;
}

}  // namespace qpz::plat
#endif
