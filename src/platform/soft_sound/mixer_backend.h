// Inside the mixer: what stands behind a Mixer handle. The virtual mixer of
// this layer and the ALSA mixer (src/platform/posix/) implement it; the
// calls of platform/mixer.h have checked their pointers already.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/mixer.h"

namespace qpz::plat {

class MixerBackend {
 public:
  virtual ~MixerBackend() = default;
  virtual int32_t GetDestination(uint32_t componentType, MixerLine* line) = 0;
  virtual int32_t GetSource(uint32_t destination, uint32_t source, MixerLine* line) = 0;
  virtual int32_t GetControl(uint32_t lineId, uint32_t type, MixerControl* control) = 0;
  // `channels` is 1 ... the control's channel count; values held to bounds.
  virtual int32_t GetValues(uint32_t controlId, uint32_t channels, uint32_t* values) = 0;
  virtual int32_t SetValues(uint32_t controlId, uint32_t channels, const uint32_t* values) = 0;
};

std::unique_ptr<MixerBackend> OpenVirtualMixer();
// The ALSA card's mixer; null when it does not open (or without ALSA).
std::unique_ptr<MixerBackend> OpenAlsaMixer();

}  // namespace qpz::plat
