// The sample kernel for WAV data: each source sample (the left one of a
// stereo frame) is halved, scaled by the volume and added with saturation
// to 1, 2 or 4 frames of one channel.
#include <cstring>

#include "engine/mix_kernels.h"

namespace qpz {
namespace {

// Ring frames seen as one 32-bit word (left in the low half).
using FrameWord = uint32_t __attribute__((may_alias));

inline int32_t Load16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Source samples that may start: below srcEnd, and whole before srcHard.
int32_t SourceSamples(const ChannelPass& p, int32_t frameBytes, int32_t sampleBytes) {
  if (p.src >= p.srcEnd) return 0;
  int64_t n = (p.srcEnd - p.src + frameBytes - 1) / frameBytes;
  const int64_t room = p.srcHard - p.src - sampleBytes;
  const int64_t whole = room < 0 ? 0 : room / frameBytes + 1;
  if (n > whole) n = whole;
  return static_cast<int32_t>(n);
}

template <bool kEightBit, bool kStereo, int kRepeat, bool kWide>
QPZ_KERNEL_LOOPS void GeneralKernel(ChannelPass& p) {
  constexpr int32_t kSampleBytes = kEightBit ? 1 : 2;
  constexpr int32_t kFrameBytes = kSampleBytes * (kStereo ? 2 : 1);
  int32_t samples = SourceSamples(p, kFrameBytes, kSampleBytes);
  const int32_t destSamples = (p.frames + kRepeat - 1) / kRepeat;
  if (samples > destSamples) samples = destSamples;
  const uint8_t* src = p.src;
  int16_t* const ring = p.ring;
  int32_t f = p.frame;
  auto value = [&](const uint8_t* s) {
    const int32_t raw = kEightBit ? (static_cast<int32_t>(*s) - 128) * 256 : Load16(s);
    const int32_t v = raw >> 1;
    return kWide ? ScaleSample(v, p.vol) : (v * p.vol) >> 16;
  };
  // The samples whose repeats all lie before the ring end, then the rest.
  int32_t inside = (p.ringFrames - f) / kRepeat;
  if (inside > samples) inside = samples;
  if (inside < 0) inside = 0;
  int16_t* d = ring + 2 * f + p.channel;
  for (int32_t j = 0; j < inside; ++j, src += kFrameBytes) {
    const int32_t out = value(src);
    for (int r = 0; r < kRepeat; ++r, d += 2) *d = SaturateAdd(*d, out);
  }
  f += inside * kRepeat;
  for (int32_t j = inside; j < samples; ++j, src += kFrameBytes) {
    const int32_t out = value(src);
    for (int r = 0; r < kRepeat; ++r, ++f) {
      // Repeats past the ring end belong at its start.
      const int32_t at = f < p.ringFrames ? f : f - p.ringFrames;
      int16_t& e = ring[2 * at + p.channel];
      e = SaturateAdd(e, out);
    }
  }
  p.src = src;
  p.produced = samples * kRepeat;
}

// Volumes whose products with a halved sample always fit in 32 bits.
inline bool NarrowVolume(int32_t vol) { return vol >= -65535 && vol <= 65536; }

template <bool kEightBit, bool kStereo, int kRepeat>
void Dispatch(ChannelPass& p) {
  if (NarrowVolume(p.vol)) GeneralKernel<kEightBit, kStereo, kRepeat, false>(p);
  else GeneralKernel<kEightBit, kStereo, kRepeat, true>(p);
}

template <int kRepeat>
void DispatchLayout(ChannelPass& p, bool eightBit, bool stereo) {
  if (eightBit) {
    if (stereo) Dispatch<true, true, kRepeat>(p);
    else Dispatch<true, false, kRepeat>(p);
  } else {
    if (stereo) Dispatch<false, true, kRepeat>(p);
    else Dispatch<false, false, kRepeat>(p);
  }
}

// The dedicated 44.1 kHz 16-bit loop: one frame per source sample, so it
// never reaches past the ring end. Frames are handled as 32-bit words so
// that the loop vectorises; kStereo reads the left sample of each frame.
template <bool kStereo>
inline void Loop44k16Body(const uint8_t* __restrict src, FrameWord* __restrict dst, int32_t n, int32_t vol,
                          int32_t channel) {
  constexpr int32_t kStride = kStereo ? 4 : 2;
  const int32_t shift = channel * 16;
  const uint32_t keep = channel == 0 ? 0xFFFF0000u : 0x0000FFFFu;
  for (int32_t j = 0; j < n; ++j) {
    int16_t s;
    std::memcpy(&s, src + j * kStride, sizeof s);
    const int32_t out = ((s >> 1) * vol) >> 16;
    const uint32_t frame = dst[j];
    const int32_t old = static_cast<int16_t>(frame >> shift);
    int32_t sum = old + out;
    sum = sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum;
    dst[j] = (frame & keep) | (static_cast<uint32_t>(static_cast<uint16_t>(sum)) << shift);
  }
}

template <bool kStereo>
QPZ_KERNEL_LOOPS void Loop44k16Plain(const uint8_t* src, FrameWord* dst, int32_t n, int32_t vol,
                                                   int32_t channel) {
  Loop44k16Body<kStereo>(src, dst, n, vol, channel);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop compiled for AVX2, chosen at run time on processors that have it.
template <bool kStereo>
__attribute__((target("avx2"))) QPZ_KERNEL_LOOPS void Loop44k16Avx2(const uint8_t* src, FrameWord* dst, int32_t n,
                                                                   int32_t vol, int32_t channel) {
  Loop44k16Body<kStereo>(src, dst, n, vol, channel);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

template <bool kStereo>
void Loop44k16(const uint8_t* src, FrameWord* dst, int32_t n, int32_t vol, int32_t channel) {
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx2()) {
    Loop44k16Avx2<kStereo>(src, dst, n, vol, channel);
    return;
  }
#endif
  Loop44k16Plain<kStereo>(src, dst, n, vol, channel);
}

}  // namespace

void MixSamplePassScalar(ChannelPass& p) {
  const int32_t repeat = (p.format >> 1) & 7;
  const bool eightBit = (p.format & kFormat8Bit) != 0;
  const bool stereo = (p.format & kFormatStereo) != 0;
  switch (repeat) {
    case 2: DispatchLayout<2>(p, eightBit, stereo); break;
    case 4: DispatchLayout<4>(p, eightBit, stereo); break;
    case 1: DispatchLayout<1>(p, eightBit, stereo); break;
    default:
      // A format with no single rate bit plays nothing.
      p.produced = 0;
      break;
  }
}

void MixSamplePass(ChannelPass& p) {
  const int32_t layout = p.format & (kFormat8Bit | kFormatStereo | 0x0E);
  if ((layout == kFormat44k || layout == (kFormat44k | kFormatStereo)) && NarrowVolume(p.vol)) {
    const bool stereo = layout != kFormat44k;
    const int32_t frameBytes = stereo ? 4 : 2;
    int32_t n = SourceSamples(p, frameBytes, 2);
    if (n > p.frames) n = p.frames;
    if (n > p.ringFrames - p.frame) n = p.ringFrames - p.frame;
    if (n < 0) n = 0;
    FrameWord* dst = reinterpret_cast<FrameWord*>(p.ring) + p.frame;
    if (stereo) Loop44k16<true>(p.src, dst, n, p.vol, p.channel);
    else Loop44k16<false>(p.src, dst, n, p.vol, p.channel);
    p.src += static_cast<ptrdiff_t>(n) * frameBytes;
    p.produced = n;
    return;
  }
  MixSamplePassScalar(p);
}

}  // namespace qpz
