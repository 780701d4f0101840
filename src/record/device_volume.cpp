// The output device probe, the playback volume through the mixer or the
// wave output, and the mixer line lookup.
#include "record/device_volume.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_state.h"
#include "platform/wave_out.h"

namespace qpz {
namespace {

plat::Mixer* EngineMixer() { return gEngine.worker.MixerHandle; }

// The fallback format of the volume: 44.1 kHz 16-bit stereo PCM.
constexpr plat::SoundFormat kFallbackFormat{1, 2, 44100, 176400, 4, 16, 0};

// Level bound to the host's scale.
uint64_t HostLevel(int32_t level) { return static_cast<uint64_t>(std::clamp(level, 0, kFullVolume)); }

// The wave-output volume of a host volume: a curve that is full at 32 768
// and never quite reaches 0.
uint32_t FallbackVolume(int32_t volume) {
  const double v = static_cast<double>(HostLevel(volume));
  const double w = 65535.0 - std::trunc((std::exp(2.0 - v / 32768.0) - 2.71828) / 4.6708 * 65530.0);
  const auto level = static_cast<uint32_t>(std::clamp(w, 0.0, 65535.0));
  return level | (level << 16);
}

struct ProbeFormat {
  uint32_t capsBit;
  plat::SoundFormat format;
};

// The formats of the levels 0 to 3.
const ProbeFormat kLevelFormats[4] = {
    {plat::kFormat44S16, {1, 2, 44100, 176400, 4, 16, 0}},
    {plat::kFormat44M16, {1, 1, 44100, 88200, 2, 16, 0}},
    {plat::kFormat44M08, {1, 1, 44100, 44100, 1, 8, 0}},
    {plat::kFormat22M08, {1, 1, 22050, 22050, 1, 8, 0}},
};

bool AnyDeviceLists(int32_t devices, uint32_t capsBit) {
  for (int32_t i = 0; i < devices; ++i) {
    plat::WaveOutCaps caps;
    if (plat::WaveOutGetCaps(i, &caps) == plat::kWaveOk && (caps.formats & capsBit) != 0) return true;
  }
  return false;
}

bool AnyDeviceAccepts(int32_t devices, const plat::SoundFormat& format) {
  for (int32_t i = 0; i < devices; ++i) {
    if (plat::WaveOutQueryFormat(i, &format) == plat::kWaveOk) return true;
  }
  return false;
}

}  // namespace

MixerLookup FindMixerControl(uint32_t destinationType, uint32_t sourceType, uint32_t controlType, FoundControl* found) {
  *found = FoundControl{};
  plat::Mixer* mixer = EngineMixer();
  if (mixer == nullptr) return MixerLookup::kNoMixer;
  plat::MixerLine line;
  if (plat::MixerGetDestination(mixer, destinationType, &line) != plat::kWaveOk) return MixerLookup::kNoLine;
  const uint32_t destination = line.destination;
  const uint32_t connections = line.connections;
  for (uint32_t j = 0; j < connections; ++j) {
    plat::MixerLine source;
    if (plat::MixerGetSource(mixer, destination, j, &source) != plat::kWaveOk) continue;
    line = source;
    if (line.componentType == sourceType) break;
  }
  if (plat::MixerGetControl(mixer, line.lineId, controlType, &found->control) != plat::kWaveOk) {
    return MixerLookup::kNoControl;
  }
  // Values are held for as many channels as the control has, and never more
  // than this record keeps.
  const uint32_t channels = (found->control.flags & plat::kControlUniform) != 0 ? 1 : line.channels;
  found->channels = std::clamp<uint32_t>(channels, 1, FoundControl::kMaxChannels);
  found->valuesRead =
      plat::MixerGetValues(mixer, found->control.controlId, found->channels, found->values) == plat::kWaveOk;
  return MixerLookup::kFound;
}

void SetControlLevel(FoundControl* found, int32_t level) {
  const plat::MixerControl& c = found->control;
  const uint64_t span = static_cast<uint64_t>(c.minimum) + c.maximum;
  // Within the control's bounds even where minimum + maximum exceeds them.
  const uint64_t value = std::clamp<uint64_t>(span * HostLevel(level) / kFullVolume, c.minimum, c.maximum);
  found->values[found->channels - 1] = static_cast<uint32_t>(value);
  found->values[0] = static_cast<uint32_t>(value);
  plat::MixerSetValues(EngineMixer(), c.controlId, found->channels, found->values);
}

int32_t ControlLevel(const FoundControl& found) {
  const uint64_t a = (static_cast<uint64_t>(found.values[0]) + found.values[found.channels - 1]) / 2;
  const uint64_t span = static_cast<uint64_t>(found.control.minimum) + found.control.maximum;
  return static_cast<int32_t>(span != 0 ? a * kFullVolume / span : a * kFullVolume);
}

int32_t ADeviceImpl() {
  EngineState& e = gEngine;
  e.StatusWord = 0;
  const int32_t devices = plat::WaveOutDeviceCount();
  int16_t& level = e.config.OutputFormatLevel;
  // Passes 1 and 2: the full format, listed or accepted.
  level = 0;
  if (AnyDeviceLists(devices, kLevelFormats[0].capsBit)) return 0;
  if (AnyDeviceAccepts(devices, kLevelFormats[0].format)) return 0;
  // Passes 3 to 5: the poorer formats a device lists, best first.
  for (int16_t l = 1; l <= 3; ++l) {
    level = l;
    if (AnyDeviceLists(devices, kLevelFormats[l].capsBit)) return l;
  }
  // Passes 6 to 8: the poorer formats a device accepts.
  for (int16_t l = 1; l <= 3; ++l) {
    level = l;
    if (AnyDeviceAccepts(devices, kLevelFormats[l].format)) return l;
  }
  level = 0;
  return 0;
}

int32_t ALautSetImpl(int32_t volume) {
  FoundControl found;
  if (FindMixerControl(plat::kLineSpeakers, plat::kLineWaveOut, plat::kControlVolume, &found) == MixerLookup::kFound) {
    if (found.valuesRead) SetControlLevel(&found, volume);
    return 0;
  }
  const uint32_t w = FallbackVolume(volume);
  RecordState& r = gEngine.record;
  if (gEngine.sound.OutputStartedMark == -1) {
    if (plat::WaveOutOpen(&r.FallbackOutput, plat::kWaveMapper, &kFallbackFormat) == plat::kWaveOk) {
      int32_t device = 0;
      plat::WaveOutGetDevice(r.FallbackOutput, &device);
      plat::WaveOutSetVolume(device, w);
      plat::WaveOutReset(r.FallbackOutput);
      plat::WaveOutClose(r.FallbackOutput);
    }
    r.FallbackOutput = nullptr;
  } else {
    // The handle the fallback used last is closed by now: the volume goes
    // to the wave mapper, the device the output plays on.
    plat::WaveOutSetVolume(plat::kWaveMapper, w);
  }
  return 0;
}

int32_t LineVolumeLevel(uint32_t destinationType, uint32_t sourceType) {
  FoundControl found;
  switch (FindMixerControl(destinationType, sourceType, plat::kControlVolume, &found)) {
    case MixerLookup::kNoMixer:
      return 1;
    case MixerLookup::kNoLine:
    case MixerLookup::kNoControl:
      return kFullVolume;
    case MixerLookup::kFound:
      break;
  }
  return ControlLevel(found);
}

int32_t ALautGetImpl() { return LineVolumeLevel(plat::kLineSpeakers, plat::kLineWaveOut); }

}  // namespace qpz
