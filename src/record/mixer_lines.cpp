// The microphone's recording level: the volume control of the microphone
// source on the mixer's wave-input destination, through the line lookup of
// the playback volume.
#include "record/mixer_lines.h"

#include "record/device_volume.h"

namespace qpz {

int32_t AGetInputImpl() { return LineVolumeLevel(plat::kLineWaveIn, plat::kLineMicrophone); }

int32_t ARecInputImpl(int32_t level) {
  FoundControl found;
  // Set even when the values could not be read: the channels not set then
  // go back as 0.
  if (FindMixerControl(plat::kLineWaveIn, plat::kLineMicrophone, plat::kControlVolume, &found) == MixerLookup::kFound) {
    SetControlLevel(&found, level);
  }
  return 0;
}

}  // namespace qpz
