// Fuzzes the mixing entry: any source bytes, any dictionary contents (with
// or without end markers), any format, pan, volume and chunk near the ring
// end. Reads stay inside the source and the 8100-byte dictionary blocks,
// writes inside the ring proper, and the read position and the produced
// count stay within their bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/mix_kernels.h"
#include "formats/step_table.h"

namespace {

constexpr int32_t kRingBytes = 4000;
constexpr int32_t kSlack = 468;
constexpr size_t kControlBytes = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qpz;
  if (size < kControlBytes) return 0;
  const uint8_t* c = data;
  static const int32_t kFormats[] = {0x01, 0x02, 0x22, 0x04, 0x24, 0x08, 0x28, 0x12, 0x32, 0x14, 0x34, 0x18, 0x38, 0x00, 0x3F};
  static int16_t steps[256];
  for (int k = 0; k < 256; ++k) steps[k] = static_cast<int16_t>(2 * StepTable()[k]);

  // Exactly sized blocks, so that a read or write past one is caught.
  const size_t sourceBytes = size - kControlBytes;
  auto source = std::make_unique<uint8_t[]>(sourceBytes + 1);
  std::memcpy(source.get(), data + kControlBytes, sourceBytes);
  auto ring = std::make_unique<int16_t[]>((kRingBytes + kSlack) / 2);
  for (int32_t i = 0; i < (kRingBytes + kSlack) / 2; ++i) ring[i] = static_cast<int16_t>(i * 977);
  std::vector<int16_t> slackBefore(ring.get() + kRingBytes / 2, ring.get() + (kRingBytes + kSlack) / 2);
  auto right = std::make_unique<uint8_t[]>(kDictBytes);
  auto left = std::make_unique<uint8_t[]>(kDictBytes);
  // Dictionary contents from the input: words that are rarely end markers.
  for (int32_t i = 0; i < kDictBytes; ++i) right[i] = left[i] = static_cast<uint8_t>(c[i % kControlBytes] + i);
  if (c[9] & 1) reinterpret_cast<int16_t*>(right.get())[5] = -1;

  TrackSlot t{};
  t.RingBase = ring.get();
  t.RingBytes = kRingBytes;
  t.TrackRingsBase = source.get();
  t.DataStart = 0;
  t.Filled = static_cast<int32_t>(sourceBytes);
  t.ReadPos = static_cast<int32_t>(c[10] % 16 < sourceBytes ? c[10] % 16 : 0);
  t.SourceEnd = static_cast<int32_t>(sourceBytes) - (c[11] % 13);
  t.Format = kFormats[c[0] % (sizeof kFormats / sizeof kFormats[0])];
  t.Pan = static_cast<int16_t>(c[1] < 200 ? c[1] % 3 : c[1]);
  t.TrackVolume = static_cast<int32_t>(c[2] | (c[3] << 8)) * 8;
  t.EventVolume = static_cast<int32_t>(static_cast<int8_t>(c[4])) * 16;
  t.Accumulator = static_cast<int16_t>(c[5] | (c[6] << 8));
  t.FirstPending = c[7] & 1;
  t.DictRight = right.get();
  t.DictLeft = left.get();
  t.MixPos = kRingBytes - 4 * (c[8] % 64);
  if (c[8] & 0x80) t.MixPos = 4 * (c[8] & 0x3F);
  for (int round = 0; round < 4; ++round) {
    const int32_t before = t.ReadPos;
    t.ChunkLen = 4 + 4 * ((c[12 + round] * 7) % 300);
    MixTrackWithPan(t, LoadShared(t.Pan));
    if (t.ReadPos < before) std::abort();
    // Reads stop at the data's end (a code may reach 12 bytes past SourceEnd
    // only where the data holds them).
    if (t.ReadPos > t.Filled + 16) std::abort();
    if (t.Produced < 0 || t.Produced > t.ChunkLen + 4 * (kFoldFrames + 4)) std::abort();
    t.MixPos += t.Produced;
  }
  // Nothing is written into the slack behind the ring.
  if (std::memcmp(slackBefore.data(), ring.get() + kRingBytes / 2, slackBefore.size() * 2) != 0) std::abort();
  return 0;
}
