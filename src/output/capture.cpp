// The capture of a voice into CaptureFile, with the encoder that codes the
// arrangement's stereo output at half rate as step indices.
#include "output/capture.h"

#include <cstring>

#include "output/voice_calls.h"
#include "platform/files.h"

namespace qpz {
namespace {

constexpr int32_t kMapOffset = 16383;  // EncoderMap index of difference 0
constexpr int32_t kMapEntries = 32767;

// Reads sample i of the span. A group's second frame may lie just past the
// span: it is read from the mix ring's slack when the span lies in the mix
// ring block, otherwise the group's first frame stands in for it.
int16_t SampleAt(const int16_t* samples, int32_t count, int32_t i) {
  const auto* at = reinterpret_cast<const uint8_t*>(samples) + 2 * static_cast<ptrdiff_t>(i);
  int16_t v = 0;
  const WorkBuffers& b = gEngine.buffers;
  const bool inRing = b.MixRingBlock != nullptr && at >= b.MixRingBlock && at + 2 <= b.MixRingBlock + b.MixRingBlockBytes;
  if (i < count || inRing) {
    std::memcpy(&v, at, 2);
    return v;
  }
  return i >= 2 ? SampleAt(samples, count, i - 2) : 0;
}

// One channel's code for the mean v of two samples, from its running value.
uint8_t EncodeOne(int32_t v, int16_t& running) {
  const LookupTables& t = gEngine.tables;
  v = v > 32764 ? 32767 : v + 3;
  v >>= 2;
  int32_t index = v - running + kMapOffset;
  if (index < 0) index = 0;
  if (index >= kMapEntries) index = kMapEntries - 1;
  int32_t code = t.EncoderMap[index];
  auto outOfRange = [&](int32_t c) {
    const int32_t next = running + t.EncoderSteps[c];
    return next >= 8192 || next <= -8192;
  };
  if (outOfRange(code)) {
    if (code < 255) {
      const int32_t up = code + 1;
      code = (outOfRange(up) && up > 2) ? code - 1 : up;
    } else {
      code = 254;
    }
  }
  running = static_cast<int16_t>(running + t.EncoderSteps[code]);
  return static_cast<uint8_t>(code);
}

void WriteCodes(intptr_t file, int32_t count) {
  if (count > 0 && plat::IsFile(file)) plat::FileWrite(file, Sound().CaptureCodes, count);
}

}  // namespace

int32_t EncodeCapture(intptr_t file, const int16_t* samples, int32_t bytes) {
  SoundOutput& s = Sound();
  if (samples == nullptr || bytes <= 0) return bytes;
  const int32_t count = bytes / 2;
  int32_t codes = 0;
  for (int32_t i = 0; i < count; i += 4) {
    const int32_t left = (SampleAt(samples, count, i) + SampleAt(samples, count, i + 2)) >> 1;
    const int32_t right = (SampleAt(samples, count, i + 1) + SampleAt(samples, count, i + 3)) >> 1;
    s.CaptureCodes[codes++] = EncodeOne(left, s.CaptureLeft);
    s.CaptureCodes[codes++] = EncodeOne(right, s.CaptureRight);
    if (codes == kCaptureCodesBytes) {
      WriteCodes(file, codes);
      codes = 0;
    }
  }
  WriteCodes(file, codes);
  return bytes;
}

void ClearCaptureFile() { std::memset(Sound().CaptureFile, 0, sizeof Sound().CaptureFile); }

void AppendCapture(int32_t slot, const int16_t* samples, int32_t bytes) {
  SoundOutput& s = Sound();
  s.CaptureFile[kCaptureFileMax - 1] = 0;
  plat::FileHandle f = plat::FileOpen(s.CaptureFile, plat::kAccessWrite, plat::kShareRead,
                                      plat::Creation::kOpenExisting);
  const bool open = plat::IsFile(f);
  if (open) plat::FileSeek(f, 0, plat::SeekFrom::kEnd);
  if (slot == kArrangementVoice) {
    EncodeCapture(open ? f : 0, samples, bytes);
  } else if (open) {
    plat::FileWrite(f, samples, bytes);
  }
  if (open) plat::FileClose(f);
  s.CapturedBytes += bytes;
}

}  // namespace qpz
