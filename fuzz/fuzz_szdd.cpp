// Fuzzes the SZDD decoder: any stream decodes within its buffers, never past
// the header's length, and to the same bytes however it is sliced.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/szdd.h"

namespace {

std::vector<uint8_t> Expand(const uint8_t* data, size_t size, uint32_t length, size_t inStep, size_t outStep) {
  qpz::plat::SzddDecoder d(length);
  std::vector<uint8_t> out;
  std::vector<uint8_t> piece(outStep);
  size_t pos = 0;
  for (;;) {
    size_t used = 0;
    const size_t n = std::min(inStep, size - pos);
    const size_t got = d.Decode(data + pos, n, &used, piece.data(), piece.size());
    if (used > n || got > piece.size()) std::abort();
    pos += used;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(got));
    if (got == 0 && used == 0) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qpz::plat::SzddHeader header;
  if (!qpz::plat::ParseSzddHeader(data, size, &header)) return 0;
  const uint8_t* stream = data + qpz::plat::kSzddHeaderBytes;
  const size_t streamSize = size - qpz::plat::kSzddHeaderBytes;
  const std::vector<uint8_t> whole = Expand(stream, streamSize, header.expandedBytes, streamSize + 1, 1 << 16);
  // Each stream byte yields at most 18 / 2 output bytes, so lying lengths
  // cannot make the output grow beyond the input's reach.
  if (whole.size() > header.expandedBytes || whole.size() > 9 * streamSize + 18) std::abort();
  const size_t inStep = 1 + header.missingChar % 7;
  if (Expand(stream, streamSize, header.expandedBytes, inStep, 1 + streamSize % 13) != whole) std::abort();
  return 0;
}
