// The copy of a take into the final file (see take_copy.h).
#include "record/take_copy.h"

#include <algorithm>
#include <cstring>

#include "platform/guarded_copy.h"

namespace qpz {
namespace {

constexpr int32_t kRate = 44100;
constexpr int64_t kHighestFrequency = 200000;
constexpr int32_t kLowFrequency = 37800;
constexpr int32_t kFrequencySpan = 12600;
constexpr int32_t kUnityStep = 65536;
constexpr int32_t kFastestStep = 56174;
constexpr int32_t kStepSpan = 18724;

// A window of the mapped take copied out through the fault guard, so that a
// take file cut short under its mapping ends the copy instead of the
// process.
class TakeWindow {
 public:
  TakeWindow(const uint8_t* take, int32_t bytes) : take_(take), samples_(bytes / 2) {}
  // Samples i and i + 1; false when they cannot be read.
  bool Pair(int32_t i, int16_t* s0, int16_t* s1) {
    if (i < base_ || i + 1 >= base_ + count_) {
      if (i + 1 >= samples_) return false;
      const int32_t want = std::min(kWindow, samples_ - i);
      const size_t got = plat::GuardedCopy(window_, take_ + static_cast<size_t>(i) * 2, static_cast<size_t>(want) * 2);
      base_ = i;
      count_ = static_cast<int32_t>(got / 2);
      if (count_ < 2) return false;
    }
    *s0 = window_[i - base_];
    *s1 = window_[i + 1 - base_];
    return true;
  }

 private:
  static constexpr int32_t kWindow = 4096;
  const uint8_t* take_;
  int32_t samples_;
  int32_t base_ = 0;
  int32_t count_ = 0;
  int16_t window_[kWindow];
};

bool WriteAll(TakeOutput& out, const void* data, int32_t bytes, int64_t* written) {
  if (bytes <= 0) return true;
  const int32_t n = out.Write(data, bytes);
  if (n > 0) *written += n;
  return n == bytes;
}

}  // namespace

int32_t AlignedOffset(int32_t recordOffset, int32_t frequency) {
  int64_t offset = recordOffset;
  if (offset > kMaxRecordOffset || offset < -kMaxRecordOffset) offset = 0;
  // Beyond the sound device's highest rate a frequency would scale the
  // offset past any take.
  if (frequency > 0) offset = offset * std::min<int64_t>(frequency, kHighestFrequency) / kRate;
  // The next multiple of 8 at or below it.
  offset &= ~int64_t{7};
  return static_cast<int32_t>(offset);
}

int32_t ConversionStep(int32_t frequency) {
  const int64_t d =
      kFrequencySpan - std::clamp<int64_t>(static_cast<int64_t>(frequency) - kLowFrequency, 0, kFrequencySpan);
  if (d == kFrequencySpan / 2) return kUnityStep;
  return static_cast<int32_t>(d * kStepSpan / kFrequencySpan + kFastestStep);
}

bool WriteSilence(int32_t bytes, TakeOutput& out, int64_t* written) {
  static const uint8_t kZeros[kTakePieceBytes] = {};
  while (bytes > 0) {
    const int32_t piece = std::min(bytes, kTakePieceBytes);
    if (!WriteAll(out, kZeros, piece, written)) return false;
    bytes -= piece;
  }
  return true;
}

bool ConvertTake(const uint8_t* take, int32_t bytes, int32_t frequency, int32_t* fraction, uint8_t* work,
                 TakeOutput& out, int64_t* written) {
  if (take == nullptr || bytes < 16) return true;
  const int32_t step = ConversionStep(frequency);
  TakeWindow window(take, bytes);
  int32_t f = *fraction;
  int32_t collected = 0;
  // A source sample starts an output while its byte lies below the last 4.
  for (int64_t i = 0; 2 * i < static_cast<int64_t>(bytes) - 4;) {
    f &= 0xFFFF;
    int16_t s0 = 0;
    int16_t s1 = 0;
    if (!window.Pair(static_cast<int32_t>(i), &s0, &s1)) break;
    const auto v = static_cast<int16_t>((static_cast<int64_t>(s1) * f + static_cast<int64_t>(s0) * (65535 - f)) >> 16);
    std::memcpy(work + collected, &v, 2);
    collected += 2;
    f += step;
    i += f >> 16;
    if (collected > kTakePieceBytes) {
      if (!WriteAll(out, work, collected, written)) {
        *fraction = f;
        return false;
      }
      collected = 0;
    }
  }
  *fraction = f;
  return WriteAll(out, work, collected, written);
}

}  // namespace qpz
