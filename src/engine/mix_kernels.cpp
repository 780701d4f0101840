// The mixing of one track chunk into MixRing: the sample kernel for WAV data
// (each source sample, the left one of a stereo frame, is halved, scaled by
// the volume and added with saturation to 1, 2 or 4 frames of one channel),
// the decoder of the compressed sample format run while mixing (codes play
// dictionary entries, step sequences the stream defines as it goes), and the
// mixing entry with its destination and source spans and its pan split into
// a left and a right pass.
#include "engine/mix_kernels.h"

#include <climits>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/engine_state.h"
#include "engine/shared.h"
#include "formats/byte_fields.h"

namespace qpz {

// ---- WAV data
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
    dst[j] = (frame & keep) | (static_cast<uint32_t>(static_cast<uint16_t>(SaturateToInt16(old + out))) << shift);
  }
}

template <bool kStereo>
QPZ_KERNEL_LOOPS void Loop44k16Plain(const uint8_t* src, FrameWord* dst, int32_t n, int32_t vol,
                                                   int32_t channel) {
  Loop44k16Body<kStereo>(src, dst, n, vol, channel);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop for AVX2, chosen at run time on processors that have it.
// It works on 16-bit lanes: with the halved sample x and vol = v + k x 65536
// (k in -1, 0, 1 and v a 16-bit value), (x * vol) >> 16 is exactly the high
// half of x * v plus k x, because k x 65536 x adds whole multiples of 65536.
// The result goes into the channel's half of each frame word with the other
// half zero, so one saturating 16-bit add leaves the other channel as it
// was. The rest of the span goes through the plain loop.
struct SplitVolume {
  __m256i low;  // v in every 16-bit lane
  __m256i k;    // k's sign in every lane, for _mm256_sign_epi16
};

__attribute__((target("avx2"))) inline SplitVolume SplitForLanes(int32_t vol) {
  const int32_t k = vol >= 32768 ? 1 : vol < -32768 ? -1 : 0;
  return {_mm256_set1_epi16(static_cast<int16_t>(vol - k * 65536)), _mm256_set1_epi16(static_cast<int16_t>(k))};
}

// Halved and scaled samples of 16 lanes.
__attribute__((target("avx2"))) inline __m256i ScaleLanes(__m256i samples, const SplitVolume& v) {
  const __m256i x = _mm256_srai_epi16(samples, 1);
  return _mm256_add_epi16(_mm256_mulhi_epi16(x, v.low), _mm256_sign_epi16(x, v.k));
}

__attribute__((target("avx2"))) inline void AddFrames(FrameWord* dst, __m256i out) {
  auto* d = reinterpret_cast<__m256i*>(dst);
  _mm256_storeu_si256(d, _mm256_adds_epi16(_mm256_loadu_si256(d), out));
}

template <bool kStereo>
__attribute__((target("avx2"))) void Loop44k16Avx2(const uint8_t* src, FrameWord* dst, int32_t n, int32_t vol,
                                                   int32_t channel) {
  constexpr int32_t kStride = kStereo ? 4 : 2;
  const SplitVolume v = SplitForLanes(vol);
  int32_t j = 0;
  if constexpr (kStereo) {
    // Eight frames a step; the left sample is the low lane of each frame, the
    // right one is scaled alongside and dropped. The span's last frame may
    // hold only its left sample (the data can end there), so a step loads
    // eight frames only while a further frame follows them.
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    for (; j + 9 <= n; j += 8) {
      const __m256i out = ScaleLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j * kStride)), v);
      AddFrames(dst + j, channel == 0 ? _mm256_and_si256(out, lowHalf) : _mm256_slli_epi32(out, 16));
    }
  } else {
    // Sixteen frames a step: the quarters are reordered so that the lane-wise
    // interleaving with zero gives frames 0-7 and 8-15 in order.
    const __m256i zero = _mm256_setzero_si256();
    for (; j + 16 <= n; j += 16) {
      __m256i out = ScaleLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j * kStride)), v);
      out = _mm256_permute4x64_epi64(out, 0xD8);
      if (channel == 0) {
        AddFrames(dst + j, _mm256_unpacklo_epi16(out, zero));
        AddFrames(dst + j + 8, _mm256_unpackhi_epi16(out, zero));
      } else {
        AddFrames(dst + j, _mm256_unpacklo_epi16(zero, out));
        AddFrames(dst + j + 8, _mm256_unpackhi_epi16(zero, out));
      }
    }
  }
  Loop44k16Body<kStereo>(src + j * kStride, dst + j, n - j, vol, channel);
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

// ---- The compressed sample format
namespace {

// kMayWrap: the pass may reach the ring end (then it continues at the start).
template <bool kWide, bool kSilent, bool kMayWrap>
QPZ_KERNEL_LOOPS void Decode(ChannelPass& p) {
  int16_t* const dict = p.dict;
  const int16_t* const steps = p.steps;
  const int16_t* const dictEnd = dict + kDictWords;
  const uint8_t* src = p.src;
  const uint8_t* const srcEnd = p.srcEnd;
  const uint8_t* const srcHard = p.srcHard;
  const int32_t vol = p.vol;
  int16_t acc = p.acc;
  int16_t* const ringStart = p.ring + p.channel;
  int16_t* const ringEnd = p.ring + 2 * p.ringFrames + p.channel;
  int16_t* d = p.ring + 2 * p.frame + p.channel;
  int32_t n = 0;                       // frames emitted
  const int32_t wanted = p.frames;     // a code starts only while n < wanted
  const int32_t limit = wanted + kFoldFrames;  // no entry plays beyond this

  auto emit = [&](int16_t value) {
    if (!kSilent) {
      const int32_t out = kWide ? ScaleSample(value, vol) : (value * vol) >> 16;
      *d = SaturateAdd(*d, out);
      d += 2;
      if (kMayWrap && d == ringEnd) d = ringStart;  // the fold-back: past the end is the start
    }
    ++n;
  };
  // Plays one entry to its end marker, or to the end of the dictionary block.
  // (An entry never plays beyond `limit` frames of the pass either.)
  auto play = [&](int32_t entry) {
    const int16_t* w = dict + entry * kDictEntryWords;
    // The encoder's entries are pairs of steps: played without a loop.
    if (w[2] == kDictEndMarker && w[0] != kDictEndMarker && w[1] != kDictEndMarker && limit - n >= 2) {
      acc = static_cast<int16_t>(acc + w[0]);
      emit(acc);
      acc = static_cast<int16_t>(acc + w[1]);
      emit(acc);
      return;
    }
    const int16_t* stop = w + (limit - n);
    if (stop > dictEnd) stop = dictEnd;
    for (; w < stop && *w != kDictEndMarker; ++w) {
      acc = static_cast<int16_t>(acc + *w);
      emit(acc);
    }
  };

  if (p.first) {
    emit(acc);
    p.first = false;
  }
  while (n < wanted && src < srcEnd) {
    const int32_t c = *src;
    if (c <= 0xF3) {
      ++src;
      play(c);
    } else if (c == 0xFF) {
      if (srcHard - src < 2) break;
      acc = static_cast<int16_t>(acc + steps[src[1]]);
      src += 2;
      emit(acc);
    } else {
      const int32_t count = c - 0xF3;
      if (srcHard - src < 2 + count) break;  // a code cut off by the end of the data
      const int32_t entry = src[1];
      int16_t* w = dict + entry * kDictEntryWords;
      for (int32_t i = 0; i < count; ++i) w[i] = steps[src[2 + i]];
      w[count] = kDictEndMarker;
      src += 2 + count;
      play(entry);
    }
  }
  p.src = src;
  p.acc = acc;
  p.produced = n;
}

}  // namespace

void MixCompressedPass(ChannelPass& p) {
  const bool mayWrap = static_cast<int64_t>(p.frame) + p.frames + kFoldFrames >= p.ringFrames;
  if (p.vol == 0) Decode<false, true, false>(p);
  else if (p.vol < -65535 || p.vol > 65536) Decode<true, false, true>(p);
  else if (mayWrap) Decode<false, false, true>(p);
  else Decode<false, false, false>(p);
}

// ---- The mixing entry
namespace {

// The mixing volume: TrackVolume x EventVolume, shifted right by 8.
int32_t MixVolume(int32_t trackVolume, int32_t eventVolume) {
  return SaturateToInt32((static_cast<int64_t>(trackVolume) * eventVolume) >> 8);
}

struct PassOutcome {
  int32_t readPos;
  int16_t acc;
  int16_t firstPending;
  int32_t produced;  // bytes
};

// One channel pass over the track's chunk; the track record is not changed
// (the decoder's dictionary is).
PassOutcome RunPass(const TrackSlot& t, int32_t channel, uint8_t* dict, int32_t trackVolume, bool silent) {
  PassOutcome out{t.ReadPos, t.Accumulator, t.FirstPending, 0};
  const int32_t ringBytes = t.RingBytes;
  if (t.RingBase == nullptr || t.TrackRingsBase == nullptr || ringBytes < 4) return out;
  int32_t offset = t.MixPos % ringBytes;
  if (offset < 0) offset += ringBytes;
  offset &= ~3;
  const int64_t endWanted = static_cast<int64_t>(offset) + t.ChunkLen;
  const int32_t destEnd = endWanted > ringBytes ? ringBytes : static_cast<int32_t>(endWanted);
  const int32_t destStart = offset + 2 * channel;
  if (t.ReadPos >= t.SourceEnd || destStart >= destEnd) return out;

  ChannelPass p;
  p.ring = t.RingBase;
  p.ringFrames = ringBytes / 4;
  p.frame = offset / 4;
  p.channel = channel;
  p.frames = (destEnd - destStart + 3) / 4;
  p.src = t.TrackRingsBase + t.ReadPos;
  p.srcEnd = t.TrackRingsBase + t.SourceEnd;
  // Bytes of a code or sample that straddles SourceEnd are still in the data
  // area while the track streams; never beyond what was read.
  const int32_t filledEnd = t.DataStart + t.Filled;
  p.srcHard = t.TrackRingsBase + (filledEnd > t.SourceEnd ? filledEnd : t.SourceEnd);
  p.format = t.Format;
  p.vol = silent ? 0 : MixVolume(trackVolume, t.EventVolume);
  if (t.Format == kFormatCompressed) {
    p.dict = reinterpret_cast<int16_t*>(dict);
    p.steps = gEngine.buffers.DecodeSteps;
    p.acc = t.Accumulator;
    p.first = t.FirstPending != 0;
    if (p.dict == nullptr || p.steps == nullptr) return out;
    MixCompressedPass(p);
    out.acc = p.acc;
    out.firstPending = 0;
  } else {
    MixSamplePass(p);
  }
  out.readPos = static_cast<int32_t>(p.src - t.TrackRingsBase);
  out.produced = p.produced * 4;
  return out;
}

void Store(TrackSlot& t, const PassOutcome& o) {
  t.ReadPos = o.readPos;
  t.Accumulator = o.acc;
  t.FirstPending = o.firstPending;
  t.Produced = o.produced;
}

void MixWith(TrackSlot& t, int16_t pan, bool silent) {
  const int32_t trackVolume = LoadShared(t.TrackVolume);
  if (pan == kTrackPanCentre || pan == kTrackPanLeft || pan == kTrackPanRight) {
    Store(t, RunPass(t, pan == kTrackPanRight ? 1 : 0, t.DictRight, trackVolume, silent));
    return;
  }
  // Both passes start from the same read position and decoder state; the
  // track keeps the right pass's state, the left pass lives on in DictLeft.
  const int32_t leftGain = pan < kTrackPanEven ? 256 : 2 * (256 - pan);
  const int32_t rightGain = pan < kTrackPanEven ? 2 * pan : 256;
  RunPass(t, 0, t.DictLeft, static_cast<int32_t>((static_cast<int64_t>(trackVolume) * leftGain) >> 8), silent);
  Store(t, RunPass(t, 1, t.DictRight, static_cast<int32_t>((static_cast<int64_t>(trackVolume) * rightGain) >> 8),
                   silent));
}

}  // namespace

void PrepareMixTarget(TrackSlot& t) {
  t.RingBase = gEngine.buffers.MixRing;
  t.TrackRingsBase = gEngine.buffers.TrackRings;
  t.RingBytes = gEngine.sizes.MixRingBytes;
}

void MixTrackWithPan(TrackSlot& t, int16_t pan) { MixWith(t, pan, false); }
void MixTrack(TrackSlot& t) { MixWith(t, LoadShared(t.Pan), false); }
void MixTrackSilent(TrackSlot& t) { MixWith(t, LoadShared(t.Pan), true); }

}  // namespace qpz
