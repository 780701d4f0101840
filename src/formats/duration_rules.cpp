#include "formats/duration_rules.h"

#include "formats/byte_fields.h"
#include "formats/compressed_layout.h"

namespace qpz {

int32_t DurationFromHead(const uint8_t (&head)[kDurationHeadBytes], int64_t length) {
  const uint8_t* b = head;
  if (b[0] == 'R' && b[1] == 'I') {
    int64_t len = length;
    // The RIFF size is taken when it lies within a seventh of the length.
    const int64_t r = LoadLeS32(b + 4);
    if (r > 0 && r + r / 7 > len && r - r / 7 < len) len = r;
    const int64_t d = LoadLeS32(b + 40);
    if (d > 0 && 3 * d > len && d / 6 < len && d < len) len = d;
    if (LoadLe16(b + 20) != 1) len = -len;
    if (LoadLe16(b + 22) == 1) len *= 2;
    if (LoadLe16(b + 34) == 8) len *= 2;
    const uint16_t rate = LoadLe16(b + 24);
    if (rate == 11025) len *= 4;
    if (rate == 22050) len *= 2;
    return SaturateToInt32(len);
  }
  if (HasCompressedMagic(b, kDurationHeadBytes)) {
    // The length byte is unsigned here, so the count lies within the head.
    const int L = b[4];
    const int64_t n = LoadLeS32(b + SampleCountOffset(L));
    return n > 0 ? SaturateToInt32(4 * n) : 0;
  }
  return 0;
}

}  // namespace qpz
