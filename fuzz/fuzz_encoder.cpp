// The encoder on arbitrary samples: the fast form writes what the plain form
// writes, within the stated bound, and the reference decoder follows the
// encoder's own predictor exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "formats/code_stream.h"
#include "formats/encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto plainState = std::make_unique<qpz::EncoderState>();
  static auto fastState = std::make_unique<qpz::EncoderState>();
  qpz::EncodeSource src{data, static_cast<int32_t>(size / 2), 44100, "fuzz"};
  std::vector<uint8_t> plain(qpz::CompressedBound(src)), fast(qpz::CompressedBound(src));
  std::vector<int16_t> trace(src.count);
  const size_t wp = qpz::EncodeCompressed(*plainState, src, plain.data(), trace.data());
  const size_t wf = qpz::EncodeCompressedFast(*fastState, src, fast.data());
  if (wp != wf || wp + 4 > plain.size()) std::abort();
  plain.resize(wp);
  fast.resize(wf);
  if (plain != fast) std::abort();
  std::vector<int16_t> decoded;
  if (!qpz::DecodeCompressedImage(plain.data(), plain.size(), decoded)) std::abort();
  if (src.count > 0 && decoded.size() != static_cast<size_t>(src.count) && decoded.size() + 1 != static_cast<size_t>(src.count))
    std::abort();
  for (size_t i = 0; i < decoded.size() && src.count > 0; ++i)
    if (decoded[i] != static_cast<int16_t>(2 * trace[i])) std::abort();
  return 0;
}
