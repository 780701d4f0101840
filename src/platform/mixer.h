// The mixer (the mixer model), as far as the engine uses it: open device 0,
// a destination line by component type, its source lines, a line's control
// by type with its bounds, and the per-channel values of a control.
//
// QPZ_MIXER chooses the device: "virtual" (the default) is a mixer of this
// layer with a speakers destination (a wave-output source) and a wave-input
// destination (a microphone source), every line with a 2-channel volume of
// 0 ... 65 535; the speakers volumes scale what the software sound device
// plays. "alsa" maps the lines onto the ALSA card's playback and capture
// volumes; "none" has no mixer device. Results are kWaveOk (0) or a nonzero
// error of platform/wave_in.h; none throws. The Windows build opens the
// system's mixer devices instead (platform/win32/sound/).
#pragma once
#include <cstdint>

#include "platform/wave_in.h"

namespace qpz::plat {

// Component types of lines.
constexpr uint32_t kLineSpeakers = 4;  // destination
constexpr uint32_t kLineWaveIn = 7;    // destination: what is recorded
constexpr uint32_t kLineSourceLine = 0x1002;
constexpr uint32_t kLineMicrophone = 0x1003;
constexpr uint32_t kLineCompactDisc = 0x1005;
constexpr uint32_t kLineWaveOut = 0x1008;

// Control types and flags.
constexpr uint32_t kControlVolume = 0x50030001;
constexpr uint32_t kControlMute = 0x20010002;
constexpr uint32_t kControlUniform = 0x1;  // one value for every channel

// Error codes of the mixer calls.
constexpr int32_t kMixerErrInvalidLine = 1024;
constexpr int32_t kMixerErrInvalidControl = 1025;

struct MixerLine {
  uint32_t destination = 0;  // index of the destination
  uint32_t source = 0;       // index of the source within it
  uint32_t lineId = 0;
  uint32_t componentType = 0;
  uint32_t channels = 0;
  uint32_t connections = 0;  // destinations: how many source lines
  uint32_t controls = 0;
  char name[32] = {};
};

struct MixerControl {
  uint32_t controlId = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
};

class Mixer;

int32_t MixerDeviceCount();
int32_t MixerOpen(Mixer** mixer, int32_t device);
int32_t MixerClose(Mixer* mixer);
// The destination line of component type `componentType`.
int32_t MixerGetDestination(Mixer* mixer, uint32_t componentType, MixerLine* line);
// Source line `source` (0 ... connections - 1) of destination `destination`.
int32_t MixerGetSource(Mixer* mixer, uint32_t destination, uint32_t source, MixerLine* line);
// The control of type `type` on line `lineId`.
int32_t MixerGetControl(Mixer* mixer, uint32_t lineId, uint32_t type, MixerControl* control);
// The first `channels` values of a control (1 ... its channel count).
int32_t MixerGetValues(Mixer* mixer, uint32_t controlId, uint32_t channels, uint32_t* values);
// Sets the first `channels` values, each held to the control's bounds.
int32_t MixerSetValues(Mixer* mixer, uint32_t controlId, uint32_t channels, const uint32_t* values);


}  // namespace qpz::plat
