// A WAV file as the microphone: its samples, then silence, arriving either
// in real time (a thread of its own) or on the hand-driven clock of the
// sound service, where each advance of the output delivers the same span of
// input.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/soft_sound/capture_source.h"

namespace qpz::plat {
namespace {

// A microphone file is read whole; past this its rest is silence.
constexpr uint32_t kMaxWavBytes = 256u << 20;
// Sets how often the thread wakes, not how much it delivers; that comes from elapsed time.
constexpr int32_t kRealTimeTickMs = 10;

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The 16-bit PCM samples of a WAV file, with its channel count; false when
// the file is not such a WAV.
bool ReadWav(const std::string& path, std::vector<int16_t>* samples, int32_t* channels) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> file;
  uint8_t block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
    file.insert(file.end(), block, block + n);
    // The 64 KiB beyond the limit leaves room for the chunks ahead of the samples. A longer file
    // is cut here rather than refused.
    if (file.size() > kMaxWavBytes + 65536) break;
  }
  std::fclose(f);
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint8_t* chunk = file.data() + at;
    const size_t size = Le(chunk + 4, 4);
    const size_t body = at + 8;
    // A chunk may claim more than was read, as when the file was cut short; clamping keeps the
    // reads below inside `file`.
    const size_t avail = std::min(size, file.size() - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && avail >= 16) {
      const uint32_t tag = Le(chunk + 8, 2);
      *channels = static_cast<int32_t>(Le(chunk + 10, 2));
      const uint32_t bits = Le(chunk + 22, 2);
      if (tag != 1 || bits != 16 || *channels < 1 || *channels > 8) return false;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
      const size_t bytes = std::min<size_t>(avail, kMaxWavBytes);
      samples->resize(bytes / 2);
      if (!samples->empty()) std::memcpy(samples->data(), file.data() + body, samples->size() * 2);
      return true;
    }
    // Chunks are padded to an even length: one of 5 bytes moves the walk on by 8 + 5 + 1 = 14.
    at = body + size + (size & 1);
  }
  return false;
}

// Turns a clock, either its own thread's or the output's, into a count of input frames, which
// DeliverFrames takes from the file and hands to the sink. The place in the file survives Stop, so
// a later Start goes on from there.
class WavCapture : public CaptureSource {
 public:
  WavCapture(std::vector<int16_t> samples, int32_t fileChannels, const SoundFormat& format, bool manual)
      : samples_(std::move(samples)),
        fileChannels_(fileChannels),
        channels_(format.channels),
        rate_(format.samplesPerSec),
        manual_(manual) {}
  ~WavCapture() override { Stop(); }

  bool Start(CaptureSink* sink) override;
  void Stop() override;

  // Delivers the input of `outputFrames` frames of 44.1 kHz output.
  void Advance(int32_t outputFrames);

 private:
  void DeliverFrames(int64_t frames);
  void RealTimeLoop();

  std::vector<int16_t> samples_;
  int32_t fileChannels_;
  int32_t channels_;
  int32_t rate_;
  bool manual_;
  CaptureSink* sink_ = nullptr;
  size_t nextFrame_ = 0;   // frame of the file delivered next
  int64_t rateCarry_ = 0;  // output frames × input rate not yet delivered
  std::vector<int16_t> block_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Held during a whole advance, while the sink takes its own lock inside Deliver. Start and Stop
// take it too, so calling them with the sink's lock held could deadlock.
std::mutex gManualLock;  // the running sources on the hand-driven clock
std::vector<WavCapture*> gManualSources;

// Sends blocks of at most 4096 frames: 10000 go out as 4096, 4096 and 1808. Each block begins as
// silence and is overwritten only where the file still has frames, so past its end the sink keeps
// getting zeros.
void WavCapture::DeliverFrames(int64_t frames) {
  const size_t fileFrames = samples_.size() / static_cast<size_t>(fileChannels_);
  while (frames > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, 4096));
    block_.assign(static_cast<size_t>(n) * static_cast<size_t>(channels_), 0);
    for (int32_t i = 0; i < n && nextFrame_ + static_cast<size_t>(i) < fileFrames; ++i) {
      const int16_t* from =
          samples_.data() + (nextFrame_ + static_cast<size_t>(i)) * static_cast<size_t>(fileChannels_);
      for (int32_t c = 0; c < channels_; ++c) {
        // A mono file fills both sides of a stereo input; file channels beyond the input's are
        // left out.
        block_[static_cast<size_t>(i * channels_ + c)] = from[c < fileChannels_ ? c : 0];
      }
    }
    nextFrame_ += static_cast<size_t>(n);
    sink_->Deliver(block_.data(), n);
    frames -= n;
  }
}

void WavCapture::Advance(int32_t outputFrames) {
  // The remainder is carried so that rounding does not add up. At 22050 Hz, 441 output frames are
  // worth 220.5 input frames: the first call delivers 220 and keeps 22050, the second delivers
  // 221.
  rateCarry_ += static_cast<int64_t>(outputFrames) * rate_;
  const int64_t frames = rateCarry_ / kMixRate;
  rateCarry_ %= kMixRate;
  DeliverFrames(frames);
}

void WavCapture::RealTimeLoop() {
  const auto start = std::chrono::steady_clock::now();
  int64_t delivered = 0;
  while (!stop_.load()) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // Counted from the start of the loop rather than per tick, so long sleeps and rounding are
    // made up on the next pass.
    const int64_t due = elapsed * rate_ / 1000000;
    DeliverFrames(due - delivered);
    delivered = due;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRealTimeTickMs));
  }
}

bool WavCapture::Start(CaptureSink* sink) {
  // Ends an earlier run first. Otherwise the source could be listed twice, or a running
  // std::thread assigned over, which terminates the program.
  Stop();
  sink_ = sink;
  if (manual_) {
    std::lock_guard<std::mutex> g(gManualLock);
    gManualSources.push_back(this);
    return true;
  }
  // Cleared before the thread exists: Stop has just left it true, and the loop would end at once.
  stop_ = false;
  try {
    thread_ = std::thread(&WavCapture::RealTimeLoop, this);
  } catch (...) {
    return false;
  }
  return true;
}

// Once this returns, the source delivers nothing more: the lock waits for an advance in progress,
// and the join waits for the thread, which may first sleep out its tick.
void WavCapture::Stop() {
  if (manual_) {
    std::lock_guard<std::mutex> g(gManualLock);
    gManualSources.erase(std::remove(gManualSources.begin(), gManualSources.end(), this), gManualSources.end());
    return;
  }
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace

std::unique_ptr<CaptureSource> OpenWavCapture(const std::string& path, const SoundFormat& format, bool manualClock) {
  std::vector<int16_t> samples;
  int32_t channels = 1;
  if (!ReadWav(path, &samples, &channels)) return nullptr;
  return std::make_unique<WavCapture>(std::move(samples), channels, format, manualClock);
}

void AdvanceManualInputs(int32_t frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> g(gManualLock);
  for (WavCapture* source : gManualSources) source->Advance(frames);
}

}  // namespace qpz::plat
