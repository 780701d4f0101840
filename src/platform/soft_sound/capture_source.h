// Inside the wave input: what feeds a WaveIn. A source delivers interleaved
// 16-bit frames of the device's format as they arrive: from a thread of its
// own (ALSA capture, a WAV file on the real-time clock), or from
// AdvanceManualSound on the hand-driven clock. Only src/platform/ sees this.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound.h"

namespace qpz::plat {

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  virtual void Deliver(const int16_t* frames, int32_t count) = 0;
};

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // Begins delivering to `sink`; false when the source cannot run.
  virtual bool Start(CaptureSink* sink) = 0;
  // Ends delivery: once it returns, `sink` is not called again.
  virtual void Stop() = 0;
};

// ALSA capture device `device` in `format`; null when it does not open (or
// the library was built without ALSA).
std::unique_ptr<CaptureSource> OpenAlsaCapture(const std::string& device, const SoundFormat& format);
// The 16-bit PCM WAV file `path` as a microphone, then silence; its samples
// come on the hand-driven clock when `manualClock`, else in real time. Null
// when the file is not such a WAV.
std::unique_ptr<CaptureSource> OpenWavCapture(const std::string& path, const SoundFormat& format, bool manualClock);

// The hand-driven clock moved on by `frames` output frames (44.1 kHz): every
// running source on that clock delivers its share.
void AdvanceManualInputs(int32_t frames);

}  // namespace qpz::plat
