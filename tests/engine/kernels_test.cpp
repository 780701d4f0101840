// The mixing kernels against the plain reference mixer, over formats, pans,
// volumes and positions near the ring end, and the kernels' own edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/mix_kernels.h"
#include "engine/reference_mixer.h"
#include "support/sample_image.h"

namespace qpz::test {
namespace {

constexpr int32_t kRingBytes = 8000;
constexpr int32_t kSlack = 468;

uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

struct KernelRig {
  std::vector<int16_t> ring = std::vector<int16_t>((kRingBytes + kSlack) / 2, 0);
  std::vector<uint8_t> source;
  std::vector<uint8_t> dictRight = std::vector<uint8_t>(kDictBytes, 0);
  std::vector<uint8_t> dictLeft = std::vector<uint8_t>(kDictBytes, 0);
  TrackSlot slot{};

  void Bind() {
    slot.RingBase = ring.data();
    slot.RingBytes = kRingBytes;
    slot.TrackRingsBase = source.data();
    slot.DataStart = 0;
    slot.Filled = static_cast<int32_t>(source.size());
    slot.DictRight = dictRight.data();
    slot.DictLeft = dictLeft.data();
  }
};

std::vector<int16_t> Words(const std::vector<uint8_t>& dict) {
  std::vector<int16_t> w(kDictWords);
  std::memcpy(w.data(), dict.data(), kDictWords * 2);
  return w;
}

std::vector<uint8_t> RingBytesOf(const std::vector<int16_t>& ring) {
  std::vector<uint8_t> b(ring.size() * 2);
  std::memcpy(b.data(), ring.data(), b.size());
  return b;
}

struct Volume {
  int32_t track, event;
};

class KernelTable : public DrivenEngine {};

TEST_F(KernelTable, EveryFormatPanVolumeAndPositionMatchesTheReference) {
  const int32_t formats[] = {0x02, 0x22, 0x04, 0x24, 0x08, 0x28, 0x12, 0x32, 0x14, 0x34, 0x18, 0x38, 0x01};
  const int16_t pans[] = {0, 1, 2, 60, 128, 200};
  const Volume volumes[] = {{65536, 256}, {32768, 256}, {154182, 256}, {65536, 1000}, {65536, -256}, {65536, 0}, {65536, 3}};
  const int32_t positions[] = {0, 4000, kRingBytes - 400, kRingBytes - 40, kRingBytes - 8};
  const std::vector<int16_t> steps(gEngine.buffers.DecodeSteps, gEngine.buffers.DecodeSteps + 256);
  int cases = 0;
  for (int32_t format : formats) {
    for (int16_t pan : pans) {
      for (const Volume& vol : volumes) {
        for (int32_t position : positions) {
          uint32_t seed = static_cast<uint32_t>(format * 7919 + pan * 104729 + position + vol.event * 31 + vol.track);
          KernelRig rig;
          for (auto& v : rig.ring) v = static_cast<int16_t>(static_cast<int32_t>(Next(seed) % 60001) - 30000);
          std::fill(rig.ring.begin() + kRingBytes / 2, rig.ring.end(), 0);
          int32_t readPos = 0;
          int16_t acc = 0;
          if (format == 0x01) {
            rig.source = MakeCompressedImage("k", 0, static_cast<int16_t>(Next(seed) % 4000), MixedCodeStream(seed, 3000, 100));
            readPos = 12 + 2;
            acc = static_cast<int16_t>(2 * static_cast<int16_t>(rig.source[12] | (rig.source[13] << 8)));
          } else {
            rig.source.resize(6000);
            for (auto& b : rig.source) b = static_cast<uint8_t>(Next(seed));
          }
          rig.Bind();
          auto* right = reinterpret_cast<int16_t*>(rig.dictRight.data());
          auto* left = reinterpret_cast<int16_t*>(rig.dictLeft.data());
          for (int i = 0; i < 5; ++i) right[i] = left[i] = 0;
          right[5] = left[5] = -1;

          RefTrack ref;
          ref.format = format;
          ref.pan = pan;
          ref.trackVolume = vol.track;
          ref.eventVolume = vol.event;
          ref.readPos = readPos;
          ref.sourceEnd = static_cast<int32_t>(rig.source.size()) - 16;
          ref.acc = acc;
          ref.firstPending = format == 0x01 ? 1 : 0;
          ref.dictRight = Words(rig.dictRight);
          ref.dictLeft = Words(rig.dictLeft);
          ref.mixPos = position;
          std::vector<uint8_t> refRing = RingBytesOf(rig.ring);

          TrackSlot& t = rig.slot;
          t.Format = format;
          t.Pan = pan;
          t.TrackVolume = vol.track;
          t.EventVolume = vol.event;
          t.ReadPos = readPos;
          t.SourceEnd = ref.sourceEnd;
          t.Accumulator = acc;
          t.FirstPending = ref.firstPending;
          t.MixPos = position;
          // Three chunks in a row: the state carries over, and the ring end
          // is crossed by the later ones.
          const int32_t lengths[] = {360, 1204, 2000};
          for (int32_t len : lengths) {
            t.ChunkLen = len;
            ref.chunkLen = len;
            ref.mixPos = t.MixPos;
            MixTrackWithPan(t, LoadShared(t.Pan));
            RefMixTrack(ref, refRing, kRingBytes, rig.source, steps);
            SCOPED_TRACE(testing::Message() << "format " << format << " pan " << pan << " vol " << vol.track << "/"
                                            << vol.event << " position " << position << " chunk " << len);
            ASSERT_EQ(t.Produced, ref.produced);
            ASSERT_EQ(t.ReadPos, ref.readPos);
            ASSERT_EQ(t.Accumulator, ref.acc);
            ASSERT_EQ(t.FirstPending, ref.firstPending);
            ASSERT_EQ(0, std::memcmp(rig.ring.data(), refRing.data(), kRingBytes)) << "ring differs";
            t.MixPos += t.Produced;
          }
          ++cases;
        }
      }
    }
  }
  EXPECT_EQ(cases, 13 * 6 * 7 * 5);
}

// A WAV pass over `src` into a ring of 1500 frames.
ChannelPass WavPass(int32_t format, int32_t channel, int32_t vol, int32_t frame, int32_t frames,
                    const std::vector<uint8_t>& src, int32_t from, int32_t endMargin) {
  ChannelPass p;
  p.ringFrames = 1500;
  p.frame = frame;
  p.channel = channel;
  p.frames = frames;
  p.src = src.data() + from;
  p.srcEnd = src.data() + src.size() - endMargin;
  p.srcHard = src.data() + src.size();
  p.format = format;
  p.vol = vol;
  return p;
}

// Runs the pass through the mixing entry and through the general kernel on
// two copies of `ring`: both leave the same ring and source position.
// Returns the frames produced.
int32_t ExpectSameAsGeneralKernel(ChannelPass p, std::vector<int16_t> ring, const char* what) {
  std::vector<int16_t> reference = ring;
  ChannelPass q = p;
  p.ring = ring.data();
  q.ring = reference.data();
  MixSamplePass(p);
  MixSamplePassScalar(q);
  EXPECT_EQ(p.produced, q.produced) << what;
  EXPECT_EQ(p.src, q.src) << what;
  EXPECT_EQ(ring, reference) << what << ": format " << p.format << " channel " << p.channel << " frames "
                             << p.frames << " vol " << p.vol;
  return p.produced;
}

// The dedicated 44.1 kHz loops give what the general kernel gives.
TEST_F(KernelTable, DedicatedLoopsEqualTheGeneralKernel) {
  for (int32_t format : {0x02, 0x22}) {
    for (int32_t channel : {0, 1}) {
      for (int32_t vol : {65536, 40000, -65535, 12}) {
        uint32_t seed = static_cast<uint32_t>(format + channel * 3 + vol);
        std::vector<uint8_t> src(4096);
        for (auto& b : src) b = static_cast<uint8_t>(Next(seed));
        std::vector<int16_t> a(2 * 1500 + 234);
        for (auto& v : a) v = static_cast<int16_t>(Next(seed));
        // An odd source address; the span ends 96 bytes before the buffer.
        ExpectSameAsGeneralKernel(WavPass(format, channel, vol, 37, 1400, src, 1, 96), a, "whole span");
      }
    }
  }
}

// Spans of every length around the vector loop's step of eight frames, with
// the volumes at the saturation edges: the vector part and its plain tail
// together give what the general kernel gives.
TEST_F(KernelTable, DedicatedLoopTailsEqualTheGeneralKernel) {
  for (int32_t format : {0x02, 0x22}) {
    for (int32_t channel : {0, 1}) {
      for (int32_t frames : {1, 7, 8, 9, 15, 16, 17, 63, 1403}) {
        for (int32_t vol : {65536, 65535, -65535, -1, 0}) {
          uint32_t seed = static_cast<uint32_t>(format * 7 + channel + frames * 13 + vol);
          std::vector<uint8_t> src(4 * 1500);
          for (auto& b : src) b = static_cast<uint8_t>(Next(seed));
          std::vector<int16_t> a(2 * 1500 + 234);
          // Ring values near both limits, so that every add saturates somewhere.
          for (size_t i = 0; i < a.size(); ++i) {
            const int32_t edge = i % 3 == 0 ? 32767 - static_cast<int32_t>(i % 5) : -32768 + static_cast<int32_t>(i % 7);
            a[i] = static_cast<int16_t>(i % 3 == 2 ? static_cast<int32_t>(Next(seed)) : edge);
          }
          const int32_t produced =
              ExpectSameAsGeneralKernel(WavPass(format, channel, vol, 3, frames, src, 2, 8), a, "short span");
          EXPECT_EQ(produced, frames);
        }
      }
    }
  }
}

// A stereo 16-bit span whose last frame holds only its left sample, at the
// very end of its buffer (sized exactly to the data, so that the address
// checker sees any byte read past it): the vector loop stops before that
// frame, and every length around its step of eight frames gives what the
// general kernel gives.
TEST_F(KernelTable, StereoSpanEndingInAHalfFrameIsNotReadPast) {
  for (int32_t frames : {1, 7, 8, 9, 15, 16, 17, 24, 33}) {
    for (int32_t channel : {0, 1}) {
      uint32_t seed = static_cast<uint32_t>(frames * 31 + channel);
      const size_t bytes = static_cast<size_t>(frames - 1) * 4 + 2;
      std::vector<uint8_t> src(bytes);
      for (auto& b : src) b = static_cast<uint8_t>(Next(seed));
      std::vector<int16_t> a(2 * 1500 + 234);
      for (auto& v : a) v = static_cast<int16_t>(Next(seed));
      ChannelPass p = WavPass(0x22, channel, 65536, 5, frames + 8, src, 0, 0);
      const int32_t produced = ExpectSameAsGeneralKernel(p, a, "half last frame");
      EXPECT_EQ(produced, frames) << frames << " frames, channel " << channel;
    }
  }
}

// One mono 16-bit source sample into a zero ring through the mixing entry.
struct OneTrack {
  std::vector<int16_t> ring = std::vector<int16_t>((kRingBytes + kSlack) / 2, 0);
  std::vector<uint8_t> source;
  std::vector<uint8_t> dicts = std::vector<uint8_t>(2 * kDictBytes, 0);
  TrackSlot t{};
  OneTrack(int32_t format, std::vector<uint8_t> bytes, int32_t chunk) : source(std::move(bytes)) {
    t.RingBase = ring.data();
    t.RingBytes = kRingBytes;
    t.TrackRingsBase = source.data();
    t.Filled = static_cast<int32_t>(source.size());
    t.SourceEnd = t.Filled;
    t.Format = format;
    t.TrackVolume = 65536;
    t.EventVolume = 256;
    t.ChunkLen = chunk;
    t.DictRight = dicts.data();
    t.DictLeft = dicts.data() + kDictBytes;
    for (int d = 0; d < 2; ++d) {
      auto* w = reinterpret_cast<int16_t*>(dicts.data() + d * kDictBytes);
      w[5] = -1;
    }
  }
  void Mix() {
    MixTrackWithPan(t, LoadShared(t.Pan));
    t.MixPos += t.Produced;
  }
};

std::vector<uint8_t> Mono16(std::initializer_list<int16_t> values) {
  std::vector<uint8_t> b;
  for (int16_t v : values) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return b;
}

TEST_F(KernelTable, SaturationInsteadOfWrapping) {
  const struct {
    int tracks;
    int16_t expected;
  } cases[] = {{1, 10000}, {2, 20000}, {4, 32767}};
  for (const auto& c : cases) {
    OneTrack one(0x02, Mono16({20000}), 4);
    for (int i = 0; i < c.tracks; ++i) {
      one.t.ReadPos = 0;
      one.t.MixPos = 0;
      one.Mix();
    }
    EXPECT_EQ(one.ring[0], c.expected) << c.tracks << " tracks";
    EXPECT_EQ(one.ring[1], 0);
  }
}

TEST_F(KernelTable, LowerRatesRepeatEachSampleWithoutInterpolation) {
  const struct {
    int32_t format;
    int repeat;
  } cases[] = {{0x02, 1}, {0x04, 2}, {0x08, 4}};
  for (const auto& c : cases) {
    OneTrack one(c.format, Mono16({2000, 4000}), 64);
    one.Mix();
    for (int f = 0; f < 2 * c.repeat; ++f) EXPECT_EQ(one.ring[2 * f], f < c.repeat ? 1000 : 2000) << c.format;
    EXPECT_EQ(one.ring[2 * 2 * c.repeat], 0);
    EXPECT_EQ(one.t.Produced, 4 * 2 * c.repeat);
  }
}

TEST_F(KernelTable, PanHundredGivesFullLeftAndScaledRight) {
  OneTrack one(0x02, Mono16({16384}), 4);
  one.t.Pan = 100;
  one.Mix();
  const int32_t vol = 65536;
  EXPECT_EQ(one.ring[0], (8192 * vol) >> 16);
  EXPECT_EQ(one.ring[1], (8192 * ((vol * 200) >> 8)) >> 16);
}

TEST_F(KernelTable, CompressedDefinitionPlaysAtOnce) {
  const int16_t start = 1000;
  auto file = MakeCompressedImage("x", 0, start, {0xF5, 3, 130, 140});
  OneTrack one(0x01, file, 64);
  one.t.ReadPos = 12 + 2;
  one.t.Accumulator = 2 * start;
  one.t.FirstPending = 1;
  one.Mix();
  // 2S, 2S + 4, 2S + 48, each halved by the unity volume's shift of 16
  // with vol 65 536: value x 65 536 >> 16 = value.
  EXPECT_EQ(one.ring[0], 2 * start);
  EXPECT_EQ(one.ring[2], 2 * start + 4);
  EXPECT_EQ(one.ring[4], 2 * start + 48);
  EXPECT_EQ(one.t.Produced, 12);
  auto* dict = reinterpret_cast<int16_t*>(one.dicts.data());
  EXPECT_EQ(dict[24], 4);
  EXPECT_EQ(dict[25], 44);
  EXPECT_EQ(dict[26], -1);
}

TEST_F(KernelTable, CodeZeroRepeatsTheAccumulatorFiveTimes) {
  OneTrack one(0x01, {0x00}, 64);
  one.t.Accumulator = 300;
  auto* dict = reinterpret_cast<int16_t*>(one.dicts.data());
  for (int i = 0; i < 5; ++i) dict[i] = 0;
  one.Mix();
  EXPECT_EQ(one.t.Produced, 20);
  for (int f = 0; f < 5; ++f) EXPECT_EQ(one.ring[2 * f], 300);
  EXPECT_EQ(one.ring[10], 0);
}

// An entry without an end marker ends at the dictionary block's end, and
// what it plays stays inside the ring and its fold area.
TEST_F(KernelTable, UnterminatedEntryStaysInsideDictionaryAndRing) {
  auto dict = std::make_unique<uint8_t[]>(kDictBytes);  // exactly one block, so that a read past it is caught
  auto* words = reinterpret_cast<int16_t*>(dict.get());
  for (int i = 0; i < kDictWords; ++i) words[i] = 1;
  std::vector<uint8_t> codes = {243, 243, 243};
  std::vector<int16_t> ring((kRingBytes + kSlack) / 2, 0);
  ChannelPass p;
  p.ring = ring.data();
  p.ringFrames = kRingBytes / 4;
  p.frame = p.ringFrames - 4;
  p.frames = 4;
  p.src = codes.data();
  p.srcEnd = p.srcHard = codes.data() + codes.size();
  p.format = 0x01;
  p.vol = 65536;
  p.dict = words;
  p.steps = gEngine.buffers.DecodeSteps;
  MixCompressedPass(p);
  EXPECT_EQ(p.produced, 4 + kFoldFrames);
  EXPECT_EQ(p.src, codes.data() + 1);
  for (size_t i = 2 * kFoldFrames; i < static_cast<size_t>(kRingBytes / 2 - 8); ++i) ASSERT_EQ(ring[i], 0) << i;
  for (size_t i = kRingBytes / 2; i < ring.size(); ++i) ASSERT_EQ(ring[i], 0) << "slack written at " << i;
  EXPECT_EQ(ring[0], 5);  // the fifth value folded to the ring start
}

}  // namespace
}  // namespace qpz::test
