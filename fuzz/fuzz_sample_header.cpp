// The header reading rules on arbitrary file images: whatever the bytes say,
// the facts point inside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/header_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qpz::SampleFacts f = qpz::ParseSampleHeader(data, size);
  if (f.kind == qpz::kKindNone && (f.dataBytes != 0 || f.outputBytes != 0)) std::abort();
  if (f.dataOffset < 0 || f.dataBytes < 0 || f.outputBytes < 0) std::abort();
  if (static_cast<size_t>(f.dataOffset) + static_cast<size_t>(f.dataBytes) > size) std::abort();
  if (f.kind == qpz::kKindCompressed &&
      static_cast<size_t>(f.textOffset) + static_cast<size_t>(f.textLength) > size) std::abort();
  // The first 512 bytes and the size give the same facts.
  const size_t head = size < qpz::kSampleHeadBytes ? size : qpz::kSampleHeadBytes;
  const qpz::SampleFacts h = qpz::ParseSampleHead(data, head, static_cast<int64_t>(size));
  if (std::memcmp(&h, &f, sizeof f) != 0) std::abort();
  // Touch every byte the facts promise, so that the sanitizer sees a read
  // outside the image.
  unsigned sum = 0;
  for (int32_t i = 0; i < f.dataBytes; ++i) sum += data[f.dataOffset + i];
  return static_cast<int>(sum & 0);
}
