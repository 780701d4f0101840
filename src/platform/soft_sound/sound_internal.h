// Inside the software sound device: the state behind SoundDevice and
// SoundBuffer, the mixer, and the sink interface its back ends implement
// (the clock sinks of sound_sinks.cpp here, the ALSA sink in
// platform/posix/). Only src/platform/ sees this.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound.h"

namespace qpz::plat {

struct SoundBuffer::State {
  SoundDevice::State* device = nullptr;
  SoundBuffer* handle = nullptr;
  bool primary = false;
  int32_t flags = 0;
  SoundFormat format;
  // Secondary buffers: the ring. The mixer reads it under the device's
  // `lock`; Lock and Unlock take that lock too, so that what a writer put
  // into the ring between them is seen whole by the next mix. (Holding a
  // lock from Lock to Unlock would invert the order with the caller's own
  // locks.)
  std::vector<uint8_t> data;
  int32_t length = 0;
  int32_t frameCount = 0;
  // Guarded by the device's `lock`.
  int32_t locks = 0;  // Lock calls not yet unlocked
  bool playing = false;
  bool looping = false;
  int32_t volume = 0;
  int32_t pan = 0;
  int32_t frequency = kMixRate;
  int32_t gainLeft = 32768;  // Q15, 32768 = unity
  int32_t gainRight = 32768;
  uint64_t position = 0;  // frames in 32.32 fixed point
};

// What consumes the mixed stream: the back-end interface of the device.
//
// A sink is made by its opener (OpenSink picks one from the setting). The
// opener has already checked the setting and its device name, and returns
// null unless the sink takes the mix format as it is: kMixRate, kMixChannels
// interleaved, 16-bit native-endian. So a sink never converts, and the
// device never checks a sink's format.
//
// Threads: PeriodFrames and RealTime are asked by SoundDevice::Initialize
// on the thread that opens the device and again as the feeder starts; their
// answers never change. A real-time sink gets every Write from the device's
// feeder thread alone; the manual sink gets them from the thread that calls
// AdvanceManualSound, under the manual clock's lock. Writes never overlap.
// The sink is destroyed by SoundDevice::Release after the feeder has been
// joined, on the thread that releases the device.
class SoundSink {
 public:
  // Closes the device, delivering what it still holds where it can (a WAV
  // file gets its final sizes). Must not throw.
  virtual ~SoundSink() = default;
  // Frames per write, above 0; the mixer renders this many at a time.
  virtual int32_t PeriodFrames() const = 0;
  // Hands `count` frames (never null, never none) to the sink: a period of
  // PeriodFrames() from the feeder, what the test asks for on the manual
  // clock. Returns when the sink wants the next one: a real-time sink
  // paces the feeder here (RealTimePacer), so that the buffers' play cursors
  // move at the rate they are heard. A write that fails is not retried by
  // the caller and has no result: the sink recovers what its device allows
  // (an underrun is counted with CountUnderrun and the stream restarted),
  // drops the rest of the period, which is heard as a gap, and returns
  // without waiting on the device for long, so that a broken device cannot
  // stall the mixer. It never throws.
  virtual void Write(const int16_t* frames, int32_t count) = 0;
  // True for sinks that a thread feeds at their own pace; false for the
  // manual clock, which only AdvanceManualSound moves.
  virtual bool RealTime() const { return true; }
};

struct SoundDevice::State {
  SoundDevice* handle = nullptr;
  std::string sinkSetting;
  bool initialised = false;
  int32_t level = 0;
  std::mutex lock;  // buffer list and every buffer's control fields
  std::vector<SoundBuffer::State*> buffers;
  SoundBuffer::State* primary = nullptr;
  SoundFormat primaryFormat;
  std::unique_ptr<SoundSink> sink;
  std::thread feeder;
  std::atomic<bool> stopFeeder{false};
  std::vector<int32_t> mixScratch;  // 2 * frames of accumulators
};

// The mixer: renders `frames` stereo frames of every playing buffer of the
// device into `out`, advancing their play cursors.
void RenderMix(SoundDevice::State* device, int16_t* out, int32_t frames);
// Q15 gains of a buffer from its volume and pan.
void ComputeGains(SoundBuffer::State* buffer);

// Keeps a sink's stream in step with the real-time clock: Wait returns once
// the frames written so far are no more than `leadMs` ahead of real time.
// With `countLate` the sink is a clock of its own: it may fall behind by its
// depth and catch up, and a period later than that is an underrun; without,
// a sink that is behind is taken as it is (its device keeps its own time).
class RealTimePacer {
 public:
  RealTimePacer(int32_t leadMs, bool countLate) : leadMs_(leadMs), countLate_(countLate) {}
  void Wait(int32_t frames);

 private:
  int32_t leadMs_;
  bool countLate_;
  bool started_ = false;
  std::chrono::steady_clock::time_point due_;  // when the frames written so far are heard
};

// Sinks. OpenSink returns null when the setting names no usable sink.
std::unique_ptr<SoundSink> OpenSink(const std::string& setting);
// The system's sink, defined by the OS folder (platform/posix/sound_alsa.cpp;
// null there in a build without ALSA).
std::unique_ptr<SoundSink> OpenAlsaSink(const std::string& device);
// A real-time clock sink that discards, or writes a WAV file when `path` is
// not empty.
std::unique_ptr<SoundSink> OpenClockSink(const std::string& path);
std::unique_ptr<SoundSink> OpenManualSink();
// Starts and stops the thread that feeds a real-time sink.
void StartFeeder(SoundDevice::State* device);
void StopFeeder(SoundDevice::State* device);

// Counters shared by the pieces.
void CountFrames(int32_t frames);
void CountUnderrun();
void CountDeviceOpened();
void CountPrimaryFormatSet();
void NoteSinkGap(int32_t ms);

// The sink setting devices are created with (QPZ_AUDIO or the test's
// override), and how many devices are initialised now (a half-duplex input
// looks at it).
std::string ChosenSinkSetting();
int32_t OpenSoundDevices();

// The manual-clock device, if one is open.
void SetManualDevice(SoundDevice::State* device);
void ClearManualDevice(SoundDevice::State* device);

}  // namespace qpz::plat
