/*
 * Works out from a source's first bytes where its samples or codes start and end, then shapes what
 * was decoded from them: one step resamples a drum's bar, another fades and pads the finished
 * samples. The steps share no state and write only into the caller's buffers, which must already
 * be large enough.
 */
#include "output/preparation_steps.h"

#include <cstring>

#include "engine/track_state.h"
#include "formats/byte_fields.h"
#include "formats/header_rules.h"

namespace qpz {
namespace {

// The WAV format bits: channels, 8-bit, one rate bit.
int32_t WavFormat(const uint8_t* head) {
  int32_t format = 0;
  if (LoadLe16(head + 22) == 2) format |= kFormatStereo;
  if (LoadLe16(head + 34) == 8) format |= kFormat8Bit;
  const uint16_t rate = LoadLe16(head + 24);
  // Any rate other than 11025 or 22050 counts as 44.1 kHz.
  format |= rate == 11025 ? kFormat11k : rate == 22050 ? kFormat22k : kFormat44k;
  return format;
}

}  // namespace

PreparationSource RecognisePreparationSource(const uint8_t* head, int32_t fileBytes) {
  PreparationSource out;
  const int64_t size = fileBytes > 0 ? fileBytes : 0;
  int64_t end = size;
  if (size > 0 && head[0] == 't' && head[1] == 'Q') {
    // Read as signed, so a byte of 0x80 or more is negative; a length of 20 gives ReadPos 32.
    const int32_t textLength = static_cast<int8_t>(head[4]);
    // A negative length would start the stream inside the fixed fields.
    if (textLength < 0) {
      out.refused = true;
      return out;
    }
    out.Format = kFormatCompressed;
    out.ReadPos = textLength + 12;
  } else if (size > 0 && head[0] == 'R' && head[1] == 'I') {
    out.Format = WavFormat(head);
    const WavExtent w = FindWavExtent(head, end);
    end = w.end;
    const int32_t dataOffset = w.dataOffset;
    out.ReadPos = dataOffset;
    out.HeaderLen = dataOffset;
  } else {
    out.Format = kFormat44k;  // raw 16-bit mono
  }
  // Stated sizes of a truncated file reach no further than the file.
  if (end > size) end = size;
  if (end < size) out.FileRead = static_cast<int32_t>(end);
  out.SourceEnd = static_cast<int32_t>(end);
  return out;
}

void ResampleLeft(const int16_t* stereo, int32_t frames, int32_t factor, bool reverse, int16_t* out, int32_t n) {
  auto frame = [&](int64_t k) -> int32_t { return k >= 0 && k < frames ? stereo[2 * k] : 0; };
  const int64_t step = reverse ? -1 : 1;
  int64_t k = reverse ? frames - 1 : 0;
  int64_t frac = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The 64-bit phase keeps the products from overflowing. With factor 24576 the phase runs 0,
    // then frame 1 at 8192 (halfway to frame 2), then frame 3 at 0.
    out[i] = static_cast<int16_t>((frame(k) * (16383 - frac) + frame(k + step) * frac) >> 14);
    frac += factor;
    k += step * (frac >> 14);
    frac &= 16383;
  }
}

int32_t FadeAndRoundToSteps(int16_t* samples, int32_t lengthBytes, int32_t stepFrames, int32_t roomBytes) {
  const int32_t count = lengthBytes / 2;
  for (int32_t j = 0; j < 128 && j < count; ++j) {
    // Runs backwards from the end: the last sample becomes 0, the one 64 before it is halved.
    int16_t& s = samples[count - 1 - j];
    s = static_cast<int16_t>((s * j) >> 7);
  }
  // Without a step there is nothing to round to, and the division below would fail.
  if (stepFrames <= 0) return lengthBytes;
  const int64_t stepBytes = 2 * static_cast<int64_t>(stepFrames);
  // An exact multiple still gains a step: 4000 bytes in 2000-byte steps become 6000.
  int64_t steps = lengthBytes / stepBytes + 1;
  if (steps > 16) steps = 16;
  int64_t rounded = steps * stepBytes;
  if (rounded > roomBytes) rounded = roomBytes - roomBytes % 2;
  if (rounded > lengthBytes) std::memset(reinterpret_cast<uint8_t*>(samples) + lengthBytes, 0,
                                         static_cast<size_t>(rounded - lengthBytes));
  return static_cast<int32_t>(rounded);
}

}  // namespace qpz
