// The sound device: one device object with a primary buffer that fixes the
// output format, and looping secondary buffers ("voices") that a software
// mixer renders into one 44.1 kHz 16-bit stereo stream for a sink.
//
// Every call returns a result code: kSoundOk (0) or a negative error. The
// caller is expected to check it with SoundFailed(); no call throws.
//
// Sinks (chosen when a device is initialised, from QPZ_AUDIO unless a test
// overrides it): "alsa" / "alsa:DEVICE", "wav:PATH" (a WAV file of what was
// heard, paced by the real-time clock), "null" (real-time clock, discards),
// "none" (no device: creation fails), and "manual" (a clock that a test
// advances by hand, platform/soft_sound/sound_test_seams.h).
//
// This is all the engine sees of the device. The software device of
// platform/soft_sound/ implements it on every target; a build over the
// system's own sound service implements the same classes and leaves the
// software device, with its test seams, out: the Windows build plays through
// DirectSound (platform/win32/sound/), where the sink settings above do not
// apply; Initialize without a sound driver gives kSoundErrNoDriver.
#pragma once
#include <cstdint>

namespace qpz::plat {

// Result codes.
constexpr int32_t kSoundOk = 0;
constexpr int32_t kSoundErrGeneric = -1;
constexpr int32_t kSoundErrInvalidParam = -2;
constexpr int32_t kSoundErrNoDriver = -3;
constexpr int32_t kSoundErrUninitialised = -4;
constexpr int32_t kSoundErrAlreadyInitialised = -5;
constexpr int32_t kSoundErrInvalidCall = -6;
constexpr int32_t kSoundErrControlUnavailable = -7;
constexpr int32_t kSoundErrPriorityNeeded = -8;
constexpr int32_t kSoundErrOutOfMemory = -9;
inline bool SoundFailed(int32_t result) { return result < 0; }

// Buffer description flags.
constexpr int32_t kBufferPrimary = 0x1;
constexpr int32_t kBufferCtrlFrequency = 0x20;
constexpr int32_t kBufferCtrlPan = 0x40;
constexpr int32_t kBufferCtrlVolume = 0x80;
constexpr int32_t kBufferGlobalFocus = 0x8000;
constexpr int32_t kBufferCurrentPosition2 = 0x10000;

// Cooperative levels and play flags.
constexpr int32_t kLevelNormal = 1;
constexpr int32_t kLevelPriority = 2;
constexpr int32_t kPlayLooping = 1;

// Value ranges.
constexpr int32_t kVolumeMin = -10000;  // hundredths of a decibel; silent
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
constexpr int32_t kFrequencyMin = 100;
constexpr int32_t kFrequencyMax = 200000;

// The rate and format of the stream the mixer renders.
constexpr int32_t kMixRate = 44100;
constexpr int32_t kMixChannels = 2;

// The 18-byte wave format record: PCM tag 1.
struct SoundFormat {
  int16_t tag = 0;
  int16_t channels = 0;
  int32_t samplesPerSec = 0;
  int32_t avgBytesPerSec = 0;
  int16_t blockAlign = 0;
  int16_t bitsPerSample = 0;
  int16_t extraSize = 0;
};
constexpr int32_t kSoundFormatBytes = 18;

struct SoundBufferDesc {
  int32_t size = 0;  // 20
  int32_t flags = 0;
  int32_t bufferBytes = 0;  // 0 for the primary buffer
  int32_t reserved = 0;
  const SoundFormat* format = nullptr;  // null for the primary buffer
};

class SoundDevice;

// A looping ring of sample bytes with a play cursor that moves at the
// buffer's frequency while it plays.
class SoundBuffer {
 public:
  // Primary buffer only: the output format (up to `bytes` bytes of it).
  int32_t GetFormat(SoundFormat* format, int32_t bytes, int32_t* written);
  // Primary buffer only, at the priority cooperative level.
  int32_t SetFormat(const SoundFormat* format);
  // Gives the bytes from `offset` to `offset + bytes` as at most two parts
  // (the second when the region wraps past the end of the ring). What is
  // written there is mixed from the first render after the matching Unlock;
  // the region should keep clear of the play cursor.
  int32_t Lock(int32_t offset, int32_t bytes, void** part1, int32_t* bytes1, void** part2,
               int32_t* bytes2);
  int32_t Unlock(void* part1, int32_t bytes1, void* part2, int32_t bytes2);
  int32_t Play(int32_t reserved, int32_t priority, int32_t flags);
  int32_t Stop();
  int32_t SetVolume(int32_t volume);
  int32_t GetVolume(int32_t* volume);
  // Pan law: a positive pan attenuates the left channel by pan hundredths of
  // a decibel, a negative pan the right channel by -pan.
  int32_t SetPan(int32_t pan);
  int32_t GetPan(int32_t* pan);
  // Playback rate in Hz; the mixer resamples to the output rate.
  int32_t SetFrequency(int32_t hz);
  int32_t GetFrequency(int32_t* hz);
  // Play cursor (where the mixer reads next) and write cursor (the first
  // byte that is safe to write), both byte offsets in the ring.
  int32_t GetCurrentPosition(int32_t* play, int32_t* write);
  int32_t SetCurrentPosition(int32_t offset);
  // Stops the buffer, detaches it from the device and frees it.
  int32_t Release();

  struct State;

 private:
  friend class SoundDevice;
  explicit SoundBuffer(State* state) : state_(state) {}
  State* state_;
};

// Prepares the calling thread for creating a device: the system's component
// library on Windows (a thread that skipped it cannot create one there), and
// nothing for the software device. Calling it again is harmless. kSoundOk
// or kSoundErrGeneric.
int32_t InitializeSoundThread();

class SoundDevice {
 public:
  // Creates a device object (the sink is chosen here). Fails with
  // kSoundErrNoDriver when the setting is "none".
  static int32_t Create(SoundDevice** device);
  // Opens the sink and starts the stream; `guid` must be null (the default
  // device).
  int32_t Initialize(const void* guid);
  int32_t SetCooperativeLevel(intptr_t window, int32_t level);
  int32_t CreateSoundBuffer(const SoundBufferDesc* desc, SoundBuffer** buffer);
  // Closes the sink, releases every buffer still attached and frees the
  // device.
  int32_t Release();

  struct State;

 private:
  // The software device's test seam renders a device without its sink
  // (platform/soft_sound/sound_test_seams.h).
  friend void RenderSoundForTest(SoundDevice* device, int16_t* out, int32_t frames);
  explicit SoundDevice(State* state) : state_(state) {}
  State* state_;
};

}  // namespace qpz::plat
