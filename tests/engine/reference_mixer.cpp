/*
 * Adds one chunk of one track to a byte ring of interleaved 16-bit stereo frames, one output
 * channel per pass. RefMixTrack turns pan and volumes into one or two passes, each working on its
 * own Pass copy of the track's state. Format 1 goes through the step decoder, any other format
 * through the sample loop, and both add with saturation. State is written back after the last pass
 * alone, so both channels read the same source bytes. mixPos is left for the caller to advance.
 */
#include "engine/reference_mixer.h"

#include <cstring>

namespace qpz::test {
namespace {

int16_t Get16(const std::vector<uint8_t>& b, int64_t at) {
  return static_cast<int16_t>(b[static_cast<size_t>(at)] | (b[static_cast<size_t>(at) + 1] << 8));
}
void Put16(std::vector<uint8_t>& b, int64_t at, int16_t v) {
  b[static_cast<size_t>(at)] = static_cast<uint8_t>(v & 0xFF);
  b[static_cast<size_t>(at) + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void AddSat(std::vector<uint8_t>& b, int64_t at, int32_t v) {
  int32_t s = Get16(b, at) + v;
  if (s > 32767) s = 32767;
  if (s < -32768) s = -32768;
  Put16(b, at, static_cast<int16_t>(s));
}
// 65536 is unity, as the high 16 bits of the product are kept: 1000 at 32768 gives 500. Products
// past 32 bits clip first: 20000 at 131072 gives 32767.
int32_t OutputValue(int32_t value, int32_t vol) {
  const int64_t product = static_cast<int64_t>(value) * vol;
  if (product > 2147483647LL) return 32767;
  if (product < -2147483648LL) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(product) >> 16);
}

struct Pass {
  int32_t mixPos, chunkLen, readPos, sourceEnd, format, vol, channel;
  int16_t acc;
  bool first;
  std::vector<int16_t>* dict;
  int32_t produced;
};

void CompressedMixer(Pass& p, std::vector<uint8_t>& ring, int32_t rb, const std::vector<uint8_t>& src,
                     const std::vector<int16_t>& steps) {
  const int64_t d0 = p.mixPos % rb + 2 * p.channel;
  int64_t dE = p.mixPos % rb + p.chunkLen;
  const int64_t rE = rb;
  bool fold = false;
  // A code is played whole even when it crosses the ring end. With the first 64 bytes copied
  // behind the ring, the overrun adds to what is already mixed there, and the copy back keeps it.
  // Eleven steps begun in the last frame reach 40 bytes past the end.
  if (dE > rE - 36) {
    for (int i = 0; i < 64; ++i) ring[static_cast<size_t>(rE + i)] = ring[static_cast<size_t>(i)];
    fold = true;
    dE = rE;
  }
  p.produced = 0;
  if (!(p.readPos < p.sourceEnd && d0 < dE)) return;
  int64_t d = d0;
  int64_t s = p.readPos;
  std::vector<int16_t>& dict = *p.dict;
  auto emit = [&] {
    AddSat(ring, d, OutputValue(p.acc, p.vol));
    d += 4;
  };
  auto play = [&](int entry) {
    for (size_t w = static_cast<size_t>(entry) * 8; w < dict.size() && dict[w] != -1; ++w) {
      p.acc = static_cast<int16_t>(p.acc + dict[w]);
      emit();
    }
  };
  // The start value is a frame of its own and uses up no source byte.
  if (p.first) emit();
  p.first = false;
  while (d < dE && s < p.sourceEnd) {
    const int c = src[static_cast<size_t>(s)];
    if (c <= 0xF3) {
      play(c);
      s += 1;
    } else if (c == 0xFF) {
      p.acc = static_cast<int16_t>(p.acc + steps[src[static_cast<size_t>(s + 1)]]);
      emit();
      s += 2;
    } else {
      // Defines entry k, then plays it. For F5 03 a b, count is 2: steps go to dict[24] and
      // dict[25], the end marker to dict[26], and s moves on by 4.
      const int count = c - 0xF3;
      const int k = src[static_cast<size_t>(s + 1)];
      for (int i = 0; i < count; ++i) dict[static_cast<size_t>(k * 8 + i)] = steps[src[static_cast<size_t>(s + 2 + i)]];
      dict[static_cast<size_t>(k * 8 + count)] = -1;
      s += 2 + count;
      play(k);
    }
  }
  p.readPos = static_cast<int32_t>(s);
  p.produced = static_cast<int32_t>(d - d0);
  if (fold) {
    for (int i = 0; i < 64; ++i) ring[static_cast<size_t>(i)] = ring[static_cast<size_t>(rE + i)];
  }
}

void SampleMixer(Pass& p, std::vector<uint8_t>& ring, int32_t rb, const std::vector<uint8_t>& src) {
  int64_t d0 = (p.mixPos % rb) / 4 * 4;
  int64_t dE = d0 + p.chunkLen;
  if (dE > rb) dE = rb;
  p.produced = 0;
  if (p.readPos >= p.sourceEnd) return;
  d0 += 2 * p.channel;
  if (d0 >= dE) return;
  // Each source value is repeated r times to reach the output rate: format 0x14 gives 2, 0x38
  // gives 4.
  const int r = (p.format >> 1) & 7;
  const bool stereo = (p.format & 0x20) != 0;
  const bool eight = (p.format & 0x10) != 0;
  int64_t d = d0;
  int64_t s = p.readPos;
  while (d < dE && s < p.sourceEnd) {
    int32_t v;
    if (eight) {
      v = (src[static_cast<size_t>(s)] - 128) * 256;
      s += 1;
    } else {
      v = Get16(src, s);
      s += 2;
    }
    // Of a stereo source, the first value of each frame feeds whichever channel this pass mixes.
    if (stereo) s += eight ? 1 : 2;
    v >>= 1;
    const int32_t out = OutputValue(v, p.vol);
    for (int i = 0; i < r; ++i) {
      AddSat(ring, d, out);
      d += 4;
    }
  }
  // Frames written into the slack are added to the frames at the ring start.
  for (int64_t at = rb + 2 * p.channel; at < d; at += 4) {
    AddSat(ring, at - rb, Get16(ring, at));
    Put16(ring, at, 0);
  }
  p.readPos = static_cast<int32_t>(s);
  p.produced = static_cast<int32_t>(d - d0);
}

int32_t Vol(int32_t trackVolume, int32_t eventVolume) {
  return static_cast<int32_t>((static_cast<int64_t>(trackVolume) * eventVolume) >> 8);
}

}  // namespace

// Without the end marker, code 0 on a zero-filled dictionary would play on until a later marker or
// the dictionary's end.
void RefPresetDict(std::vector<int16_t>& dict) {
  for (int i = 0; i < 5; ++i) dict[static_cast<size_t>(i)] = 0;
  dict[5] = -1;
}

void RefMixTrack(RefTrack& t, std::vector<uint8_t>& ring, int32_t ringBytes, const std::vector<uint8_t>& source,
                 const std::vector<int16_t>& decodeSteps) {
  auto run = [&](int channel, std::vector<int16_t>& dict, int32_t trackVolume) {
    Pass p{t.mixPos, t.chunkLen, t.readPos, t.sourceEnd, t.format, Vol(trackVolume, t.eventVolume), channel,
           t.acc, t.firstPending != 0, &dict, 0};
    if (t.format == 0x01) CompressedMixer(p, ring, ringBytes, source, decodeSteps);
    else SampleMixer(p, ring, ringBytes, source);
    return p;
  };
  auto keep = [&](const Pass& p) {
    t.readPos = p.readPos;
    t.acc = p.acc;
    // If nothing was produced, the start value stays due for the next chunk.
    if (t.format == 0x01 && p.produced > 0) t.firstPending = 0;
    t.produced = p.produced;
  };
  if (t.pan == 0 || t.pan == 1 || t.pan == 2) {
    keep(run(t.pan == 2 ? 1 : 0, t.dictRight, t.trackVolume));
    return;
  }
  // The nearer side stays at 256 while the other fades: pan 64 gives 256 and 128, pan 192 gives
  // 128 and 256.
  const int32_t gl = t.pan < 128 ? 256 : 2 * (256 - t.pan);
  const int32_t gr = t.pan < 128 ? 2 * t.pan : 256;
  // This result is dropped on purpose: keeping it would make the right pass start where the left
  // one ended. Each side has its own dictionary because a pass also writes entries.
  run(0, t.dictLeft, (t.trackVolume * gl) >> 8);
  keep(run(1, t.dictRight, (t.trackVolume * gr) >> 8));
}

}  // namespace qpz::test
