/*
 * Finds libasound's functions at run time and keeps them in one shared table. LoadAlsa makes a
 * single attempt under gLoadMutex and remembers its outcome; Alsa hands out the table without the
 * lock, so LoadAlsa must have returned true first. SetAlsaLibraryName clears that outcome, and the
 * next LoadAlsa tries again.
 */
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

// Looks up one function; false when the library lacks it.
template <typename Function>
bool Bind(void* handle, Function& into, const char* name) {
  // The cast takes its type from the field, so the compiler cannot notice a name string that
  // belongs to another function.
  into = reinterpret_cast<Function>(::dlsym(handle, name));
  return into != nullptr;
}

// Fills a local table and copies it to gCalls only when complete, so a failed lookup leaves the
// previous functions in place.
bool BindAll(void* handle) {
  AlsaCalls c{};
  // A library without one of them is not one this layer can use.
  bool all = true;
  // A field added to AlsaCalls needs its own line here; without one it stays null although
  // LoadAlsa returns true.
  all &= Bind(handle, c.lib_error_set_handler, "snd_lib_error_set_handler");
  all &= Bind(handle, c.pcm_open, "snd_pcm_open");
  all &= Bind(handle, c.pcm_set_params, "snd_pcm_set_params");
  all &= Bind(handle, c.pcm_get_params, "snd_pcm_get_params");
  all &= Bind(handle, c.pcm_close, "snd_pcm_close");
  all &= Bind(handle, c.pcm_drain, "snd_pcm_drain");
  all &= Bind(handle, c.pcm_writei, "snd_pcm_writei");
  all &= Bind(handle, c.pcm_recover, "snd_pcm_recover");
  all &= Bind(handle, c.pcm_prepare, "snd_pcm_prepare");
  all &= Bind(handle, c.pcm_start, "snd_pcm_start");
  all &= Bind(handle, c.pcm_drop, "snd_pcm_drop");
  all &= Bind(handle, c.pcm_wait, "snd_pcm_wait");
  all &= Bind(handle, c.pcm_readi, "snd_pcm_readi");
  all &= Bind(handle, c.mixer_open, "snd_mixer_open");
  all &= Bind(handle, c.mixer_attach, "snd_mixer_attach");
  all &= Bind(handle, c.mixer_selem_register, "snd_mixer_selem_register");
  all &= Bind(handle, c.mixer_load, "snd_mixer_load");
  all &= Bind(handle, c.mixer_close, "snd_mixer_close");
  all &= Bind(handle, c.mixer_find_selem, "snd_mixer_find_selem");
  all &= Bind(handle, c.mixer_selem_id_malloc, "snd_mixer_selem_id_malloc");
  all &= Bind(handle, c.mixer_selem_id_free, "snd_mixer_selem_id_free");
  all &= Bind(handle, c.mixer_selem_id_set_index, "snd_mixer_selem_id_set_index");
  all &= Bind(handle, c.mixer_selem_id_set_name, "snd_mixer_selem_id_set_name");
  all &= Bind(handle, c.mixer_selem_get_name, "snd_mixer_selem_get_name");
  all &= Bind(handle, c.mixer_selem_has_capture_volume, "snd_mixer_selem_has_capture_volume");
  all &= Bind(handle, c.mixer_selem_has_playback_volume, "snd_mixer_selem_has_playback_volume");
  all &= Bind(handle, c.mixer_selem_get_capture_volume, "snd_mixer_selem_get_capture_volume");
  all &= Bind(handle, c.mixer_selem_get_playback_volume, "snd_mixer_selem_get_playback_volume");
  all &= Bind(handle, c.mixer_selem_set_capture_volume, "snd_mixer_selem_set_capture_volume");
  all &= Bind(handle, c.mixer_selem_set_playback_volume, "snd_mixer_selem_set_playback_volume");
  all &= Bind(handle, c.mixer_selem_get_capture_volume_range, "snd_mixer_selem_get_capture_volume_range");
  all &= Bind(handle, c.mixer_selem_get_playback_volume_range, "snd_mixer_selem_get_playback_volume_range");
  if (!all) return false;
  gCalls = c;
  return true;
}

}  // namespace

// The library stays loaded for the rest of the process, as a linked one
// would: the devices opened through it hold its functions.
bool LoadAlsa() {
  std::lock_guard<std::mutex> guard(gLoadMutex);
  if (!gTried) {
    // Set before the attempt, so a failure is remembered too and later calls return false without
    // another dlopen.
    gTried = true;
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols out of the lookups of libraries loaded afterwards.
    void* handle = ::dlopen(gName.empty() ? QPZ_ALSA_LIBRARY : gName.c_str(), RTLD_NOW | RTLD_LOCAL);
    gLoaded = handle != nullptr && BindAll(handle);
  }
  return gLoaded;
}

// Refers to gCalls itself: its pointers are null until a load succeeds, and a later successful
// load replaces them for holders of the reference too.
const AlsaCalls& Alsa() { return gCalls; }

// Loads nothing itself; gCalls keeps the earlier functions until another load succeeds. An empty
// name selects QPZ_ALSA_LIBRARY again.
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
