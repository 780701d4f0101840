// The wave output over the system's waveOut functions: the devices, their
// capabilities, the format query, open and close, and the volume.
#include "platform/wave_out.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <new>

#include "platform/win32/sound/sound_format.h"

namespace qpz::plat {

// Wraps the system's waveOut calls in functions that share no state beyond the WaveOut a caller
// holds. Arguments are checked first and refused with the platform's codes; after that the
// system's own result is passed through unchanged. Device numbers go through KnownDevice and
// DeviceId, so the wave mapper can stand in for a real device. An output lives from WaveOutOpen to
// a successful WaveOutClose, while the capability, format and volume calls need none open.
static_assert(kFormat44S16 == WAVE_FORMAT_4S16 && kFormat44M16 == WAVE_FORMAT_4M16 &&
              kFormat44M08 == WAVE_FORMAT_4M08 && kFormat22M08 == WAVE_FORMAT_2M08 &&
              kFormat11M08 == WAVE_FORMAT_1M08 && kSupportVolume == WAVECAPS_VOLUME &&
              kSupportLeftRightVolume == WAVECAPS_LRVOLUME);

class WaveOut {
 public:
  HWAVEOUT handle = nullptr;
};

namespace {

// A device number as the system takes it: -1 is the wave mapper.
UINT DeviceId(int32_t device) { return device == kWaveMapper ? WAVE_MAPPER : static_cast<UINT>(device); }

// Only numbers below -1 are refused here; one past the last device is left for the system to
// reject.
bool KnownDevice(int32_t device) { return device == kWaveMapper || device >= 0; }

}  // namespace

int32_t WaveOutDeviceCount() { return static_cast<int32_t>(waveOutGetNumDevs()); }

int32_t WaveOutGetCaps(int32_t device, WaveOutCaps* caps) {
  if (caps == nullptr) return kWaveErrInvalidParam;
  if (!KnownDevice(device)) return kWaveErrBadDevice;
  WAVEOUTCAPSA c{};
  const MMRESULT r = waveOutGetDevCapsA(DeviceId(device), &c, sizeof c);
  // `caps` is written only after this check, so a failed query leaves the caller's record alone.
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  *caps = WaveOutCaps{};
  caps->manufacturer = c.wMid;
  caps->product = c.wPid;
  caps->driverVersion = c.vDriverVersion;
  static_assert(sizeof caps->name == sizeof c.szPname);
  std::memcpy(caps->name, c.szPname, sizeof caps->name);
  // Ends the name even if the driver filled the whole field.
  caps->name[sizeof caps->name - 1] = '\0';
  caps->formats = c.dwFormats;
  caps->channels = c.wChannels;
  caps->support = c.dwSupport;
  return kWaveOk;
}

int32_t WaveOutQueryFormat(int32_t device, const SoundFormat* format) {
  if (format == nullptr) return kWaveErrInvalidParam;
  if (!KnownDevice(device)) return kWaveErrBadDevice;
  WAVEFORMATEX w = ToWaveFormat(*format);
  // WAVE_FORMAT_QUERY only asks whether the format would be accepted: no device is opened, hence
  // the null handle.
  return static_cast<int32_t>(waveOutOpen(nullptr, DeviceId(device), &w, 0, 0, WAVE_FORMAT_QUERY));
}

int32_t WaveOutOpen(WaveOut** output, int32_t device, const SoundFormat* format) {
  if (output == nullptr) return kWaveErrInvalidParam;
  *output = nullptr;
  if (format == nullptr) return kWaveErrInvalidParam;
  if (!KnownDevice(device)) return kWaveErrBadDevice;
  auto* handle = new (std::nothrow) WaveOut;
  if (handle == nullptr) return kWaveErrNoMemory;
  WAVEFORMATEX w = ToWaveFormat(*format);
  const MMRESULT r = waveOutOpen(&handle->handle, DeviceId(device), &w, 0, 0, CALLBACK_NULL);
  if (r != MMSYSERR_NOERROR) {
    // `output` was set to null above and stays so, leaving the caller nothing to close.
    delete handle;
    return static_cast<int32_t>(r);
  }
  *output = handle;
  return kWaveOk;
}

int32_t WaveOutGetDevice(WaveOut* output, int32_t* device) {
  if (output == nullptr) return kWaveErrInvalidHandle;
  if (device == nullptr) return kWaveErrInvalidParam;
  // The system may report the mapper's own number, which is turned back into kWaveMapper below.
  UINT id = 0;
  const MMRESULT r = waveOutGetID(output->handle, &id);
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  *device = id == WAVE_MAPPER ? kWaveMapper : static_cast<int32_t>(id);
  return kWaveOk;
}

int32_t WaveOutReset(WaveOut* output) {
  if (output == nullptr) return kWaveErrInvalidHandle;
  return static_cast<int32_t>(waveOutReset(output->handle));
}

int32_t WaveOutClose(WaveOut* output) {
  if (output == nullptr) return kWaveErrInvalidHandle;
  const MMRESULT r = waveOutClose(output->handle);
  // A refused close, as when buffers are still playing, keeps the output valid: the caller can
  // reset it and close again.
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  delete output;
  return kWaveOk;
}

// The system takes a device number in place of a handle here.
int32_t WaveOutSetVolume(int32_t device, uint32_t volume) {
  if (!KnownDevice(device)) return kWaveErrBadDevice;
  // The number is widened unsigned, so on 64-bit the mapper becomes 0xFFFFFFFF with the upper half
  // zero. In `volume` the low word is the left channel and the high word the right: 0x8000FFFF is
  // full left, half right.
  return static_cast<int32_t>(
      waveOutSetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(DeviceId(device))), volume));
}

int32_t WaveOutGetVolume(int32_t device, uint32_t* volume) {
  if (volume == nullptr) return kWaveErrInvalidParam;
  if (!KnownDevice(device)) return kWaveErrBadDevice;
  // A local DWORD, because it is a different type from uint32_t; it also keeps `volume` untouched
  // on failure.
  DWORD v = 0;
  const MMRESULT r = waveOutGetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(DeviceId(device))), &v);
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  *volume = v;
  return kWaveOk;
}

}  // namespace qpz::plat
