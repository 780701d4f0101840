// The reference decoder on arbitrary images and code streams: it reads only
// what it is given, writes only the room it has, and the fast loop gives
// what the plain form gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/code_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int16_t> samples;
  if (qpz::DecodeCompressedImage(data, size, samples) && samples.size() > 1 + 11 * size) std::abort();

  // The whole input as a code stream, into a room set by its first byte.
  const int16_t first = size >= 2 ? static_cast<int16_t>(data[0] | data[1] << 8) : 0;
  const size_t room = size > 0 ? (data[0] % 4 == 0 ? data[0] : 11 * size + 11) : 0;
  std::vector<int16_t> a(room), b(room);
  qpz::CodeStreamDecoder fast(first), plain(first);
  size_t usedA = 0, usedB = 0;
  const size_t wa = fast.Decode(data, size, a.data(), room, &usedA);
  const size_t wb = plain.DecodePlain(data, size, b.data(), room, &usedB);
  if (wa != wb || usedA != usedB || a != b || fast.predictor() != plain.predictor()) std::abort();
  if (wa > room || usedA > size) std::abort();
  return 0;
}
