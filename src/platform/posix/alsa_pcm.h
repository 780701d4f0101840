// Opening an ALSA PCM stream the way the playback sink and the capture
// source both need it: 16-bit interleaved at a given rate and channel
// count, with ALSA's own error printing silenced.
#pragma once
#ifdef QPZ_HAVE_ALSA
#include "platform/posix/alsa_library.h"

#include <cstdint>
#include <string>

namespace qpz::plat {

// The open stream with its period in frames (at most 16 384), or null.
snd_pcm_t* OpenAlsaPcm(const std::string& device, snd_pcm_stream_t stream, int mode, int32_t channels, int32_t rate,
                       int32_t* periodFrames);

}  // namespace qpz::plat
#endif
