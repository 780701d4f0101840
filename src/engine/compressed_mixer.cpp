// The decoder of the compressed sample format, run while mixing: codes
// play dictionary entries (step sequences) that the stream defines as it
// goes; every emitted accumulator value is scaled and added to one channel.
#include "engine/mix_kernels.h"

namespace qpz {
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

}  // namespace qpz
