// The copy of a take into the final file: the alignment of the measured
// offset between output and input, the silence in front, and the rate
// conversion that follows the arrangement's playback frequency.
#pragma once
#include <cstdint>

namespace qpz {

constexpr int32_t kTakeWorkBytes = 40780;   // the conversion's work buffer
constexpr int32_t kTakePieceBytes = 32768;  // what is written at a time
constexpr int32_t kMaxRecordOffset = 160000;

// Where the final take goes; returns the bytes it took (fewer: a short
// write, which ends the copy).
class TakeOutput {
 public:
  virtual ~TakeOutput() = default;
  virtual int32_t Write(const void* data, int32_t bytes) = 0;
};

// The offset the aligned copy applies, in mono bytes: 0 beyond ±160 000,
// scaled by voice 1's frequency when it is above 0 (in 64 bits: a one-bar
// count-in already overflows 32; frequencies above 200 000 Hz count as
// 200 000), then rounded down to a multiple of 8.
int32_t AlignedOffset(int32_t recordOffset, int32_t frequency);

// The conversion's source step in 16 fractional bits: 65 536 at 44 100 Hz,
// 56 174 at 50 400 Hz and above, 74 898 at 37 800 Hz and below.
int32_t ConversionStep(int32_t frequency);

// Writes `bytes` zero bytes in pieces of at most 32 768; false after a short
// write. `written` counts what was written.
bool WriteSilence(int32_t bytes, TakeOutput& out, int64_t* written);

// Converts the `bytes` take bytes at `take` (a mapped file: an access fault
// ends the copy as the end of the take would) into `out` by interpolating
// between neighbours at ConversionStep(frequency). `fraction` is the shared
// resampling fraction, carried on. Fewer than 16 bytes give nothing; the
// last 4 bytes are never a starting sample. `work` holds kTakeWorkBytes.
// False after a short write; `written` counts what was written.
bool ConvertTake(const uint8_t* take, int32_t bytes, int32_t frequency, int32_t* fraction, uint8_t* work,
                 TakeOutput& out, int64_t* written);

}  // namespace qpz
