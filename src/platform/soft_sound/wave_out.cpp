// The wave output devices: the capabilities QPZ_AUDIO_CAPS gives the one
// output device, the format query and open that follow them, and the volume
// kept per device (which the software sound device applies).
#include "platform/wave_out.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>

#include "platform/soft_sound/device_test_seams.h"
#include "platform/soft_sound/output_gain.h"

namespace qpz::plat {
namespace {

// Guards the override and the volume. It is not recursive, so DeviceFormats, which takes it, has
// to be called before a function locks it itself, as the volume calls do.
std::mutex gLock;
std::string gCapsOverride;
bool gHaveOverride = false;
uint32_t gVolume = 0xFFFFFFFFu;  // device 0

// One entry of the list, "44s16" and the like; 0 when it is not one.
uint32_t FormatBit(const std::string& entry) {
  static const struct {
    const char* name;
    uint32_t bit;
  } kFormats[] = {{"11m8", kFormat11M08}, {"11s8", kFormat11S08}, {"11m16", kFormat11M16}, {"11s16", kFormat11S16},
                  {"22m8", kFormat22M08}, {"22s8", kFormat22S08}, {"22m16", kFormat22M16}, {"22s16", kFormat22S16},
                  {"44m8", kFormat44M08}, {"44s8", kFormat44S08}, {"44m16", kFormat44M16}, {"44s16", kFormat44S16}};
  for (const auto& f : kFormats) {
    if (entry == f.name) return f.bit;
  }
  return 0;
}

// The device's standard formats; false when there is no output device.
bool DeviceFormats(uint32_t* formats) {
  std::string setting;
  {
    std::lock_guard<std::mutex> g(gLock);
    if (gHaveOverride) {
      setting = gCapsOverride;
    } else if (const char* env = std::getenv("QPZ_AUDIO_CAPS")) {
      setting = env;
    }
  }
  *formats = 0;
  if (setting.empty()) {
    *formats = kFormatAll;
    return true;
  }
  if (setting == "none") return false;
  std::stringstream list(setting);
  // Entries missing from the table add nothing. A list made up of unknown names therefore leaves a
  // device that exists but accepts no format.
  for (std::string entry; std::getline(list, entry, ',');) *formats |= FormatBit(entry);
  return true;
}

// The standard format bit of a PCM format, 0 for any other format.
uint32_t BitOf(const SoundFormat* f) {
  if (f == nullptr || f->tag != 1) return 0;
  if (f->channels != 1 && f->channels != 2) return 0;
  if (f->bitsPerSample != 8 && f->bitsPerSample != 16) return 0;
  // The derived fields must agree with the others: 44100 Hz 16-bit stereo needs a `blockAlign` of
  // 4 and 176400 bytes per second.
  if (f->blockAlign != f->channels * f->bitsPerSample / 8 || f->avgBytesPerSec != f->samplesPerSec * f->blockAlign) {
    return 0;
  }
  int rateIndex = 0;
  switch (f->samplesPerSec) {
    case 11025:
      rateIndex = 0;
      break;
    case 22050:
      rateIndex = 1;
      break;
    case 44100:
      rateIndex = 2;
      break;
    default:
      return 0;
  }
  const int shape = (f->channels == 2 ? 1 : 0) + (f->bitsPerSample == 16 ? 2 : 0);
  // Four bits per rate, where stereo adds 1 and 16-bit adds 2: 44100 Hz 16-bit stereo is bit 2 * 4
  // + 3 = 11, or 0x800. WaveOutQueryFormat ANDs this with the kFormat constants, so both must keep
  // the same layout.
  return 1u << (rateIndex * 4 + shape);
}

}  // namespace

// Carries just the device number. The volume belongs to the device, so outputs open at the same
// time share it.
class WaveOut {
 public:
  int32_t device = 0;
};

int32_t WaveOutDeviceCount() {
  uint32_t formats = 0;
  return DeviceFormats(&formats) ? 1 : 0;
}

int32_t WaveOutGetCaps(int32_t device, WaveOutCaps* caps) {
  if (caps == nullptr) return kWaveErrInvalidParam;
  uint32_t formats = 0;
  // kWaveMapper stands for the one device. On this error `caps` is left untouched.
  if ((device != 0 && device != kWaveMapper) || !DeviceFormats(&formats)) return kWaveErrBadDevice;
  *caps = WaveOutCaps{};
  // Stops one byte short of the field; that byte was zeroed just above, so the name stays
  // terminated.
  std::strncpy(caps->name, "Software sound device", sizeof caps->name - 1);
  caps->formats = formats;
  caps->channels = 2;
  caps->support = kSupportVolume | kSupportLeftRightVolume;
  return kWaveOk;
}

int32_t WaveOutQueryFormat(int32_t device, const SoundFormat* format) {
  uint32_t formats = 0;
  if ((device != 0 && device != kWaveMapper) || !DeviceFormats(&formats)) return kWaveErrBadDevice;
  // A null format gives no bit and so ends as kWaveErrBadFormat.
  const uint32_t bit = BitOf(format);
  return bit != 0 && (formats & bit) != 0 ? kWaveOk : kWaveErrBadFormat;
}

int32_t WaveOutOpen(WaveOut** output, int32_t device, const SoundFormat* format) {
  if (output == nullptr) return kWaveErrInvalidParam;
  *output = nullptr;
  const int32_t query = WaveOutQueryFormat(device, format);
  if (query != kWaveOk) return query;
  auto* handle = new (std::nothrow) WaveOut;
  if (handle == nullptr) return kWaveErrNoMemory;
  // Opening through kWaveMapper also stores 0, so WaveOutGetDevice reports the real device.
  handle->device = 0;
  *output = handle;
  return kWaveOk;
}

int32_t WaveOutGetDevice(WaveOut* output, int32_t* device) {
  if (output == nullptr) return kWaveErrInvalidHandle;
  if (device == nullptr) return kWaveErrInvalidParam;
  *device = output->device;
  return kWaveOk;
}

// The handle holds no queued sound, so there is nothing to do beyond checking it.
int32_t WaveOutReset(WaveOut* output) { return output != nullptr ? kWaveOk : kWaveErrInvalidHandle; }

int32_t WaveOutClose(WaveOut* output) {
  if (output == nullptr) return kWaveErrInvalidHandle;
  delete output;
  return kWaveOk;
}

int32_t WaveOutSetVolume(int32_t device, uint32_t volume) {
  if (device != 0 && device != kWaveMapper) return kWaveErrBadDevice;
  if (WaveOutDeviceCount() == 0) return kWaveErrBadDevice;
  std::lock_guard<std::mutex> g(gLock);
  gVolume = volume;
  // Called under the lock so that the stored volume and the applied gain change together. The low
  // half goes first: 0x80004000 passes 0x4000, then 0x8000.
  SetWaveOutGain(volume & 0xFFFF, volume >> 16);
  return kWaveOk;
}

int32_t WaveOutGetVolume(int32_t device, uint32_t* volume) {
  if (volume == nullptr) return kWaveErrInvalidParam;
  if (device != 0 && device != kWaveMapper) return kWaveErrBadDevice;
  if (WaveOutDeviceCount() == 0) return kWaveErrBadDevice;
  std::lock_guard<std::mutex> g(gLock);
  *volume = gVolume;
  return kWaveOk;
}

void SetWaveOutCapsOverride(const std::string& setting) {
  std::lock_guard<std::mutex> g(gLock);
  gCapsOverride = setting;
  // An empty setting brings QPZ_AUDIO_CAPS back. In both cases the volume returns to full below,
  // so a level set earlier does not carry over.
  gHaveOverride = !setting.empty();
  gVolume = 0xFFFFFFFFu;
  SetWaveOutGain(0xFFFF, 0xFFFF);
}

}  // namespace qpz::plat
