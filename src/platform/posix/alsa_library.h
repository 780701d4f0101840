// libasound, loaded when the first ALSA device is opened (the sink, the
// capture source or the mixer) rather than with the engine library: a host
// that renders to files, or plays on another sink, never loads it. The build
// still needs its headers, which give every function its type.
#pragma once
#ifdef QPZ_HAVE_ALSA
#include <alsa/asoundlib.h>

namespace qpz::plat {

// The functions of libasound the platform layer calls, each named as in the
// library without its "snd_" prefix.
struct AlsaCalls {
  decltype(&::snd_lib_error_set_handler) lib_error_set_handler;
  decltype(&::snd_pcm_open) pcm_open;
  decltype(&::snd_pcm_set_params) pcm_set_params;
  decltype(&::snd_pcm_get_params) pcm_get_params;
  decltype(&::snd_pcm_close) pcm_close;
  decltype(&::snd_pcm_drain) pcm_drain;
  decltype(&::snd_pcm_writei) pcm_writei;
  decltype(&::snd_pcm_recover) pcm_recover;
  decltype(&::snd_pcm_prepare) pcm_prepare;
  decltype(&::snd_pcm_start) pcm_start;
  decltype(&::snd_pcm_drop) pcm_drop;
  decltype(&::snd_pcm_wait) pcm_wait;
  decltype(&::snd_pcm_readi) pcm_readi;
  decltype(&::snd_mixer_open) mixer_open;
  decltype(&::snd_mixer_attach) mixer_attach;
  decltype(&::snd_mixer_selem_register) mixer_selem_register;
  decltype(&::snd_mixer_load) mixer_load;
  decltype(&::snd_mixer_close) mixer_close;
  decltype(&::snd_mixer_find_selem) mixer_find_selem;
  decltype(&::snd_mixer_selem_id_malloc) mixer_selem_id_malloc;
  decltype(&::snd_mixer_selem_id_free) mixer_selem_id_free;
  decltype(&::snd_mixer_selem_id_set_index) mixer_selem_id_set_index;
  decltype(&::snd_mixer_selem_id_set_name) mixer_selem_id_set_name;
  decltype(&::snd_mixer_selem_get_name) mixer_selem_get_name;
  decltype(&::snd_mixer_selem_has_capture_volume) mixer_selem_has_capture_volume;
  decltype(&::snd_mixer_selem_has_playback_volume) mixer_selem_has_playback_volume;
  decltype(&::snd_mixer_selem_get_capture_volume) mixer_selem_get_capture_volume;
  decltype(&::snd_mixer_selem_get_playback_volume) mixer_selem_get_playback_volume;
  decltype(&::snd_mixer_selem_set_capture_volume) mixer_selem_set_capture_volume;
  decltype(&::snd_mixer_selem_set_playback_volume) mixer_selem_set_playback_volume;
  decltype(&::snd_mixer_selem_get_capture_volume_range) mixer_selem_get_capture_volume_range;
  decltype(&::snd_mixer_selem_get_playback_volume_range) mixer_selem_get_playback_volume_range;
};

// Loads libasound at the first call; false when it cannot be loaded, and
// then no ALSA device opens (as on a machine without a sound card).
bool LoadAlsa();
// Its functions; only after LoadAlsa() returned true.
const AlsaCalls& Alsa();

}  // namespace qpz::plat
#endif
