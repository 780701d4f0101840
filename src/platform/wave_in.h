// Wave input (the waveIn model): a capture device opened with a PCM format,
// a queue of caller-owned buffers that the device fills in order and hands
// back marked done, start / stop / reset, and the position of the input
// stream in bytes.
//
// Every call returns kWaveOk (0) or a nonzero error; none throws. The
// source (chosen at open from QPZ_AUDIO_IN unless a test overrides it):
// "alsa" / "alsa:DEVICE" (ALSA capture, the device's own clock),
// "wav:PATH" (that file is the microphone, then silence; its samples arrive
// on the sound service's clock: real time, or the hand-driven clock of the
// sound device's test seams in lockstep with the output), "none" (no input
// device). The default is the system's default ALSA capture device when it
// opens. Test seams: platform/soft_sound/device_test_seams.h. The Windows
// build records through the system's waveIn functions instead
// (platform/win32/sound/), with the system's devices and results.
#pragma once
#include <cstdint>

#include "platform/sound.h"

namespace qpz::plat {

// Result codes (nonzero is a failure, as the multimedia calls report it).
constexpr int32_t kWaveOk = 0;
constexpr int32_t kWaveErrGeneric = 1;
constexpr int32_t kWaveErrBadDevice = 2;
constexpr int32_t kWaveErrAllocated = 4;  // the device is busy (half duplex)
constexpr int32_t kWaveErrInvalidHandle = 5;
constexpr int32_t kWaveErrNoDriver = 6;
constexpr int32_t kWaveErrNoMemory = 7;
constexpr int32_t kWaveErrInvalidParam = 11;
constexpr int32_t kWaveErrBadFormat = 32;
constexpr int32_t kWaveErrStillPlaying = 33;  // buffers still queued
constexpr int32_t kWaveErrUnprepared = 34;
inline bool WaveFailed(int32_t result) { return result != kWaveOk; }

// Header flags.
constexpr uint32_t kHeaderDone = 0x1;
constexpr uint32_t kHeaderPrepared = 0x2;
constexpr uint32_t kHeaderInQueue = 0x10;

// One caller-owned buffer. The device writes `bytesRecorded` and `flags`
// while the header is queued; the caller reads them once Done says so.
struct WaveHeader {
  char* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;
  uintptr_t user = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;
  WaveHeader* next = nullptr;  // the device's own fields
  uintptr_t reserved = 0;
};

class WaveIn {
 public:
  // Opens input device `device` (0 is the only one) with a PCM 16-bit
  // format of 1 or 2 channels. kWaveErrBadDevice without an input device,
  // kWaveErrAllocated while the output is open on a half-duplex card.
  static int32_t Open(WaveIn** input, int32_t device, const SoundFormat* format);
  int32_t Prepare(WaveHeader* header, int32_t headerBytes);
  // Fails with kWaveErrStillPlaying while the header is queued.
  int32_t Unprepare(WaveHeader* header, int32_t headerBytes);
  // Queues a prepared header; buffers are filled in the order queued.
  int32_t AddBuffer(WaveHeader* header, int32_t headerBytes);
  // Starts capturing; the position counts from here.
  int32_t Start();
  // Stops capturing; the partly filled buffer is handed back done.
  int32_t Stop();
  // Stops, hands back every queued buffer done and sets the position to 0.
  int32_t Reset();
  // Frees the device; fails with kWaveErrStillPlaying while buffers are
  // queued.
  int32_t Close();
  // Bytes of input captured since the start, exact to the sample (also the
  // samples that found no queued buffer and were lost).
  int32_t GetPosition(uint32_t* bytes);
  // Whether the device has handed `header` back (its done flag), read under
  // the device's lock so that the data it wrote is seen whole.
  bool Done(const WaveHeader* header);

  struct State;

 private:
  explicit WaveIn(State* state) : state_(state) {}
  State* state_;
};


}  // namespace qpz::plat
