#include "platform/posix/alsa_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/soft_sound/sound_test_seams.h"

#ifndef QPZ_ALSA_LIBRARY
#define QPZ_ALSA_LIBRARY "libasound.so.2"
#endif

#ifdef QPZ_HAVE_ALSA
namespace qpz::plat {
namespace {

std::mutex gLoadMutex;
std::string gName;  // the seam's name; empty: the one the build linked against
bool gTried = false;
bool gLoaded = false;
AlsaCalls gCalls{};

template <typename Function>
void Bind(void* handle, Function& into, const char* name) {
  into = reinterpret_cast<Function>(::dlsym(handle, name));
}

bool BindAll(void* handle) {
  AlsaCalls c{};
  Bind(handle, c.lib_error_set_handler, "snd_lib_error_set_handler");
  Bind(handle, c.pcm_open, "snd_pcm_open");
  Bind(handle, c.pcm_set_params, "snd_pcm_set_params");
  Bind(handle, c.pcm_get_params, "snd_pcm_get_params");
  Bind(handle, c.pcm_close, "snd_pcm_close");
  Bind(handle, c.pcm_drain, "snd_pcm_drain");
  Bind(handle, c.pcm_writei, "snd_pcm_writei");
  Bind(handle, c.pcm_recover, "snd_pcm_recover");
  Bind(handle, c.pcm_prepare, "snd_pcm_prepare");
  Bind(handle, c.pcm_start, "snd_pcm_start");
  Bind(handle, c.pcm_drop, "snd_pcm_drop");
  Bind(handle, c.pcm_wait, "snd_pcm_wait");
  Bind(handle, c.pcm_readi, "snd_pcm_readi");
  Bind(handle, c.mixer_open, "snd_mixer_open");
  Bind(handle, c.mixer_attach, "snd_mixer_attach");
  Bind(handle, c.mixer_selem_register, "snd_mixer_selem_register");
  Bind(handle, c.mixer_load, "snd_mixer_load");
  Bind(handle, c.mixer_close, "snd_mixer_close");
  Bind(handle, c.mixer_find_selem, "snd_mixer_find_selem");
  Bind(handle, c.mixer_selem_id_malloc, "snd_mixer_selem_id_malloc");
  Bind(handle, c.mixer_selem_id_free, "snd_mixer_selem_id_free");
  Bind(handle, c.mixer_selem_id_set_index, "snd_mixer_selem_id_set_index");
  Bind(handle, c.mixer_selem_id_set_name, "snd_mixer_selem_id_set_name");
  Bind(handle, c.mixer_selem_get_name, "snd_mixer_selem_get_name");
  Bind(handle, c.mixer_selem_has_capture_volume, "snd_mixer_selem_has_capture_volume");
  Bind(handle, c.mixer_selem_has_playback_volume, "snd_mixer_selem_has_playback_volume");
  Bind(handle, c.mixer_selem_get_capture_volume, "snd_mixer_selem_get_capture_volume");
  Bind(handle, c.mixer_selem_get_playback_volume, "snd_mixer_selem_get_playback_volume");
  Bind(handle, c.mixer_selem_set_capture_volume, "snd_mixer_selem_set_capture_volume");
  Bind(handle, c.mixer_selem_set_playback_volume, "snd_mixer_selem_set_playback_volume");
  Bind(handle, c.mixer_selem_get_capture_volume_range, "snd_mixer_selem_get_capture_volume_range");
  Bind(handle, c.mixer_selem_get_playback_volume_range, "snd_mixer_selem_get_playback_volume_range");
  // A library without one of them is not one this layer can use.
  const void* const all[] = {reinterpret_cast<const void*>(c.lib_error_set_handler), reinterpret_cast<const void*>(c.pcm_open), reinterpret_cast<const void*>(c.pcm_set_params), reinterpret_cast<const void*>(c.pcm_get_params), reinterpret_cast<const void*>(c.pcm_close), reinterpret_cast<const void*>(c.pcm_drain), reinterpret_cast<const void*>(c.pcm_writei), reinterpret_cast<const void*>(c.pcm_recover), reinterpret_cast<const void*>(c.pcm_prepare), reinterpret_cast<const void*>(c.pcm_start), reinterpret_cast<const void*>(c.pcm_drop), reinterpret_cast<const void*>(c.pcm_wait), reinterpret_cast<const void*>(c.pcm_readi), reinterpret_cast<const void*>(c.mixer_open), reinterpret_cast<const void*>(c.mixer_attach), reinterpret_cast<const void*>(c.mixer_selem_register), reinterpret_cast<const void*>(c.mixer_load), reinterpret_cast<const void*>(c.mixer_close), reinterpret_cast<const void*>(c.mixer_find_selem), reinterpret_cast<const void*>(c.mixer_selem_id_malloc), reinterpret_cast<const void*>(c.mixer_selem_id_free), reinterpret_cast<const void*>(c.mixer_selem_id_set_index), reinterpret_cast<const void*>(c.mixer_selem_id_set_name), reinterpret_cast<const void*>(c.mixer_selem_get_name), reinterpret_cast<const void*>(c.mixer_selem_has_capture_volume), reinterpret_cast<const void*>(c.mixer_selem_has_playback_volume), reinterpret_cast<const void*>(c.mixer_selem_get_capture_volume), reinterpret_cast<const void*>(c.mixer_selem_get_playback_volume), reinterpret_cast<const void*>(c.mixer_selem_set_capture_volume), reinterpret_cast<const void*>(c.mixer_selem_set_playback_volume), reinterpret_cast<const void*>(c.mixer_selem_get_capture_volume_range), reinterpret_cast<const void*>(c.mixer_selem_get_playback_volume_range)};
  for (const void* f : all) {
    if (f == nullptr) return false;
  }
  gCalls = c;
  return true;
}

}  // namespace

// The library stays loaded for the rest of the process, as a linked one
// would: the devices opened through it hold its functions.
bool LoadAlsa() {
  std::lock_guard<std::mutex> guard(gLoadMutex);
  if (!gTried) {
    gTried = true;
    void* handle = ::dlopen(gName.empty() ? QPZ_ALSA_LIBRARY : gName.c_str(), RTLD_NOW | RTLD_LOCAL);
    gLoaded = handle != nullptr && BindAll(handle);
  }
  return gLoaded;
}

const AlsaCalls& Alsa() { return gCalls; }

void SetAlsaLibraryName(const std::string& name) {
  std::lock_guard<std::mutex> guard(gLoadMutex);
  gName = name;
  gTried = false;
  gLoaded = false;
}

}  // namespace qpz::plat

#else

namespace qpz::plat {
void SetAlsaLibraryName(const std::string&) {}
}  // namespace qpz::plat

#endif
