// The compressed mixer decodes exactly what the format's reference decoder
// decodes, scaled by the volume, for files made by the format's encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/mix_kernels.h"
#include "formats/code_stream.h"
#include "formats/encoder.h"

namespace qpz::test {
namespace {

// Encodes a generated signal, decodes it once with DecodeCompressedImage, then feeds the same
// image to MixTrackWithPan through a hand-filled TrackSlot. Each volume gets a fresh slot, ring
// and dictionaries, so nothing carries over between the two runs.
class DecoderAgreement : public DrivenEngine {};

TEST_F(DecoderAgreement, MixerEqualsReferenceDecoderSampleForSample) {
  // A swept tone with silence and loud passages.
  std::vector<uint8_t> pcm;
  const int32_t n = 60000;
  for (int32_t i = 0; i < n; ++i) {
    double a = i < 20000 ? 12000.0 : i < 30000 ? 0.0 : 30000.0;
    const int16_t v = static_cast<int16_t>(a * std::sin(i * (0.01 + i * 1e-6)));
    pcm.push_back(static_cast<uint8_t>(v & 0xFF));
    pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  EncodeSource source;
  source.samples = pcm.data();
  source.count = n;
  source.text = "sweep";
  std::vector<uint8_t> image(CompressedBound(source));
  EncoderState state;
  image.resize(EncodeCompressed(state, source, image.data()));
  std::vector<int16_t> expected;
  ASSERT_TRUE(DecodeCompressedImage(image.data(), image.size(), expected));
  ASSERT_GT(expected.size(), static_cast<size_t>(n / 2));

  for (int32_t trackVolume : {65536, 40000}) {
    // The check reads from index 0 without wrapping, so the ring must hold the whole decode; 70000
    // frames exceed the 60000 source samples.
    const int32_t ringBytes = 4 * 70000;
    std::vector<int16_t> ring(static_cast<size_t>(ringBytes + 468) / 2, 0);
    std::vector<uint8_t> dicts(2 * kDictBytes, 0);
    TrackSlot t{};
    t.RingBase = ring.data();
    t.RingBytes = ringBytes;
    t.TrackRingsBase = image.data();
    t.Filled = static_cast<int32_t>(image.size());
    t.SourceEnd = t.Filled;
    t.DictRight = dicts.data();
    t.DictLeft = dicts.data() + kDictBytes;
    reinterpret_cast<int16_t*>(t.DictRight)[5] = -1;
    const int textLen = image[4];
    t.Format = 0x01;
    // With a text of 5 bytes, the first value sits in bytes 15 and 16 and the codes start at 17.
    t.ReadPos = 12 + textLen;
    t.Accumulator = static_cast<int16_t>(2 * static_cast<int16_t>(image[10 + textLen] | (image[11 + textLen] << 8)));
    t.FirstPending = 1;
    t.TrackVolume = trackVolume;
    t.EventVolume = 256;
    // Chunks of varied lengths, as the mix step gives them.
    for (int32_t len = 400; t.ReadPos < t.SourceEnd; len = len * 3 % 9000 + 400) {
      t.ChunkLen = len;
      MixTrackWithPan(t, LoadShared(t.Pan));
      // Advancing by Produced rather than len leaves no gap when a chunk yields less than asked.
      t.MixPos += t.Produced;
    }
    ASSERT_EQ(static_cast<size_t>(t.MixPos / 4), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // The shift rounds down: at volume 40000, 1000 gives 610 and -1000 gives -611.
      ASSERT_EQ(ring[2 * i], static_cast<int16_t>((expected[i] * trackVolume) >> 16)) << "sample " << i;
      ASSERT_EQ(ring[2 * i + 1], 0);
    }
  }
}

}  // namespace
}  // namespace qpz::test
