// A PCM device for ALSA's plugin loader, used by the sound tests in place of a
// sound card: it takes 16-bit stereo frames at once, appends them to a raw
// file, and reports one underrun once a given number of frames has been
// taken (as a card does when its writer stalls), so that the sink's recovery
// runs without hardware. Configuration: `file` (path) and `xrun` (frames).
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Stall {
  snd_pcm_ioplug_t io{};
  std::FILE* out = nullptr;
  snd_pcm_uframes_t taken = 0;       // frames since the device opened
  snd_pcm_uframes_t sincePrepare = 0;  // frames since the stream was last prepared
  long xrunAt = 0;
  bool xrunDone = false;
};

int StallStart(snd_pcm_ioplug_t*) { return 0; }
int StallStop(snd_pcm_ioplug_t*) { return 0; }

snd_pcm_sframes_t StallPointer(snd_pcm_ioplug_t* io) {
  auto* s = static_cast<Stall*>(io->private_data);
  if (!s->xrunDone && static_cast<long>(s->taken) >= s->xrunAt) {
    s->xrunDone = true;
    return -EPIPE;
  }
  // A test takes far fewer frames than the stream's wrap point.
  return static_cast<snd_pcm_sframes_t>(s->sincePrepare);
}

snd_pcm_sframes_t StallTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  auto* s = static_cast<Stall*>(io->private_data);
  const auto* base = static_cast<const char*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
  if (s->out != nullptr) std::fwrite(base, 4, size, s->out);
  s->taken += size;
  s->sincePrepare += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

int StallPrepare(snd_pcm_ioplug_t* io) {
  // The stream's positions start again from 0.
  static_cast<Stall*>(io->private_data)->sincePrepare = 0;
  return 0;
}

int StallClose(snd_pcm_ioplug_t* io) {
  auto* s = static_cast<Stall*>(io->private_data);
  if (s->out != nullptr) std::fclose(s->out);
  close(io->poll_fd);
  delete s;
  return 0;
}

snd_pcm_ioplug_callback_t MakeCallbacks() {
  snd_pcm_ioplug_callback_t c{};
  c.start = StallStart;
  c.stop = StallStop;
  c.pointer = StallPointer;
  c.transfer = StallTransfer;
  c.close = StallClose;
  c.prepare = StallPrepare;
  return c;
}
const snd_pcm_ioplug_callback_t kCallbacks = MakeCallbacks();

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(qpzstall) {
  (void)root;
  const char* path = nullptr;
  long xrunAt = 4410;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0) continue;
    if (std::strcmp(id, "file") == 0 && snd_config_get_string(n, &path) >= 0) continue;
    if (std::strcmp(id, "xrun") == 0 && snd_config_get_integer(n, &xrunAt) >= 0) continue;
    return -EINVAL;
  }
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  auto* s = new Stall;
  s->xrunAt = xrunAt;
  if (path != nullptr) s->out = std::fopen(path, "wb");
  s->io.version = SND_PCM_IOPLUG_VERSION;
  s->io.name = "qpz stalling device";
  s->io.callback = &kCallbacks;
  s->io.private_data = s;
  s->io.poll_fd = eventfd(0, EFD_NONBLOCK);  // always writable
  s->io.poll_events = POLLOUT;
  s->io.mmap_rw = 0;
  s->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  int err = snd_pcm_ioplug_create(&s->io, name, stream, mode);
  if (err < 0) {
    if (s->out != nullptr) std::fclose(s->out);
    close(s->io.poll_fd);
    delete s;
    return err;
  }
  const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  if ((err = snd_pcm_ioplug_set_param_list(&s->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&s->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&s->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&s->io, SND_PCM_IOPLUG_HW_RATE, 44100, 44100)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&s->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 65536)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&s->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
    snd_pcm_ioplug_delete(&s->io);
    return err;
  }
  *pcmp = s->io.pcm;
  return 0;
}
SND_PCM_PLUGIN_SYMBOL(qpzstall);
