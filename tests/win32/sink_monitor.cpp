/*
 * Records from a wave input device into a fixed set of buffers and joins them into one run of
 * samples. The constructor finds and opens the device, queues the buffers and starts; Stop takes
 * them back, frees them and clears device_, so a second Stop, such as the destructor's, returns
 * nothing. No buffer is queued twice, so recording ends when the last one is full.
 */
#include "win32/sink_monitor.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>

namespace qpz::test {
namespace {

constexpr uint32_t kBufferBytes = 17640;  // 100 ms of stereo

// The input device whose name holds `part`; -1 when there is none.
int FindInput(const char* part) {
  const UINT n = waveInGetNumDevs();
  for (UINT i = 0; i < n; ++i) {
    WAVEINCAPSA caps{};
    if (waveInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR && std::strstr(caps.szPname, part) != nullptr) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

// The header points into data and the driver keeps the header's address, so each pair is allocated
// on its own and stays put until it is unprepared.
struct SinkMonitor::Buffer {
  WAVEHDR header{};
  std::vector<char> data = std::vector<char>(kBufferBytes);
};

SinkMonitor::SinkMonitor(int seconds) {
  const int device = FindInput("qpz_out");
  if (device < 0) return;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.nAvgBytesPerSec = 176400;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  HWAVEIN in = nullptr;
  if (waveInOpen(&in, static_cast<UINT>(device), &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return;
  device_ = reinterpret_cast<uintptr_t>(in);
  // A tenth of a second is 176400 / 10 = 17640 bytes, one buffer; 12 seconds queue 120 of them.
  for (int i = 0; i < seconds * 10; ++i) {
    auto* b = new Buffer;
    b->header.lpData = b->data.data();
    b->header.dwBufferLength = kBufferBytes;
    waveInPrepareHeader(in, &b->header, sizeof b->header);
    waveInAddBuffer(in, &b->header, sizeof b->header);
    buffers_.push_back(b);
  }
  waveInStart(in);
}

std::vector<int16_t> SinkMonitor::Stop() {
  std::vector<int16_t> heard;
  if (device_ == 0) return heard;
  HWAVEIN in = reinterpret_cast<HWAVEIN>(device_);
  waveInStop(in);
  // The reset hands back the buffers still queued; before that they may not be unprepared or
  // freed.
  waveInReset(in);
  for (Buffer* b : buffers_) {
    // Counts the bytes really recorded, so a part-filled buffer adds only its filled part and an
    // unused one adds nothing.
    const size_t n = b->header.dwBytesRecorded / 2;
    const auto* s = reinterpret_cast<const int16_t*>(b->data.data());
    heard.insert(heard.end(), s, s + n);
    waveInUnprepareHeader(in, &b->header, sizeof b->header);
    delete b;
  }
  buffers_.clear();
  waveInClose(in);
  device_ = 0;
  return heard;
}

SinkMonitor::~SinkMonitor() { Stop(); }

}  // namespace qpz::test
