/*
 * Setup leaves an initialised engine with no worker, so MixTo alone fills the ring, appending each
 * span before the next can overwrite it.
 */
#include "engine/hand_export.h"

#include "engine/engine_state.h"
#include "engine/mix_export.h"
#include "qpz32d5.h"
#include "support/wav_fixture.h"

namespace qpz::test {

void HandExport::SetUp() {
  ATyp(0);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  // Ends the worker but keeps the buffers that MixTo writes to.
  AExit();
  dir_ = TempDir(tag_);
}

void HandExport::TearDown() {
  UseExportWriteBehind(true);
  AEnd();
}

int32_t HandExport::MixTo(int32_t from, int32_t to) {
  static constexpr int32_t kSpans[] = {18900, 4, 262144, 900000, 37800};
  const int32_t ringBytes = gEngine.sizes.MixRingBytes;
  int16_t* ring = gEngine.buffers.MixRing;
  for (int i = 0; from < to; ++i) {
    int32_t span = kSpans[i % 5];
    if (span > to - from) span = to - from;
    // Wraps the stream byte, then halves it to an index: in a 907200-byte ring, p = 907202 writes
    // ring[1].
    for (int32_t p = from; p < from + span; p += 2) ring[(p % ringBytes) / 2] = value_(p);
    AppendExportRegion(from, from + span);
    from += span;
  }
  return to;
}

}  // namespace qpz::test
