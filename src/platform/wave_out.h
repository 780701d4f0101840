// Wave output (the waveOut model), as far as the engine uses it: the device
// count, each device's capabilities (its standard formats), a format query
// that opens nothing, open and close, and a volume per device.
//
// The devices stand for the software sound device: one device that reports
// the standard formats of QPZ_AUDIO_CAPS (a comma list of RATE, s or m, BITS
// such as "44s16,22m8"; "none" for no output device; every format when the
// variable is unset). Results are kWaveOk (0) or a nonzero error of
// platform/wave_in.h; none throws. The Windows build has the system's own
// devices and their capabilities instead (platform/win32/sound/).
#pragma once
#include <cstdint>

#include "platform/sound.h"
#include "platform/wave_in.h"

namespace qpz::plat {

// The standard format bits of the capabilities: rate 11, 22 or 44 kHz,
// mono or stereo, 8 or 16 bits.
constexpr uint32_t kFormat11M08 = 0x1;
constexpr uint32_t kFormat11S08 = 0x2;
constexpr uint32_t kFormat11M16 = 0x4;
constexpr uint32_t kFormat11S16 = 0x8;
constexpr uint32_t kFormat22M08 = 0x10;
constexpr uint32_t kFormat22S08 = 0x20;
constexpr uint32_t kFormat22M16 = 0x40;
constexpr uint32_t kFormat22S16 = 0x80;
constexpr uint32_t kFormat44M08 = 0x100;
constexpr uint32_t kFormat44S08 = 0x200;
constexpr uint32_t kFormat44M16 = 0x400;
constexpr uint32_t kFormat44S16 = 0x800;
constexpr uint32_t kFormatAll = 0xFFF;

// Support bits.
constexpr uint32_t kSupportVolume = 0x4;
constexpr uint32_t kSupportLeftRightVolume = 0x8;

// Any device that takes the format (the wave mapper).
constexpr int32_t kWaveMapper = -1;

struct WaveOutCaps {
  uint16_t manufacturer = 0;
  uint16_t product = 0;
  uint32_t driverVersion = 0;
  char name[32] = {};
  uint32_t formats = 0;
  uint16_t channels = 0;
  uint16_t reserved = 0;
  uint32_t support = 0;
};

class WaveOut;

int32_t WaveOutDeviceCount();
// kWaveErrBadDevice for a device that does not exist.
int32_t WaveOutGetCaps(int32_t device, WaveOutCaps* caps);
// kWaveOk when `device` (or, for kWaveMapper, any device) plays `format`;
// kWaveErrBadFormat when it does not. Opens nothing.
int32_t WaveOutQueryFormat(int32_t device, const SoundFormat* format);
int32_t WaveOutOpen(WaveOut** output, int32_t device, const SoundFormat* format);
// Which device an open handle plays on.
int32_t WaveOutGetDevice(WaveOut* output, int32_t* device);
int32_t WaveOutReset(WaveOut* output);
int32_t WaveOutClose(WaveOut* output);
// The volume of a device (the mapper is device 0): left channel in the low
// 16 bits, right in the high 16 bits, 0xFFFF full. A device starts at full.
int32_t WaveOutSetVolume(int32_t device, uint32_t volume);
int32_t WaveOutGetVolume(int32_t device, uint32_t* volume);


}  // namespace qpz::plat
