// The mixing kernels: one channel pass of a track chunk into MixRing, for
// WAV sample data of every format and for the compressed sample format
// (decoded while mixing), and the mixing entry with its pan split that the
// mix step and the offset skipping of the stream reader call.
#pragma once
#include <cstdint>

#include "engine/track_state.h"
#include "formats/byte_fields.h"

// The inner loops are built with the compiler's full loop optimisation (the
// project builds at -O2); clang has no such per-function switch.
#if defined(__GNUC__) && !defined(__clang__)
#define QPZ_KERNEL_LOOPS __attribute__((optimize("O3")))
#else
#define QPZ_KERNEL_LOOPS
#endif

namespace qpz {

// One pass of one track chunk into one channel of the ring.
struct ChannelPass {
  int16_t* ring = nullptr;  // the ring proper: frames of left, right
  int32_t ringFrames = 0;
  int32_t frame = 0;    // first destination frame
  int32_t channel = 0;  // 0 left, 1 right
  int32_t frames = 0;   // a new sample (or code) starts only below frame + frames
  const uint8_t* src = nullptr;
  const uint8_t* srcEnd = nullptr;   // no sample or code starts at or after this
  const uint8_t* srcHard = nullptr;  // and no byte is read at or after this
  int32_t format = 0;
  int32_t vol = 0;  // 65 536 is unity
  // The compressed format's decoder state.
  int16_t* dict = nullptr;  // 8100-byte block of 16-bit words
  const int16_t* steps = nullptr;
  int16_t acc = 0;
  bool first = false;
  // Result: destination frames produced (src has moved on).
  int32_t produced = 0;
};

constexpr int32_t kDictWords = 8100 / 2;
constexpr int32_t kDictEntryWords = 8;
constexpr int16_t kDictEndMarker = -1;  // 0xFFFF
// Frames a pass may write past the ring end; they are added at the ring start.
constexpr int32_t kFoldFrames = 16;

// One output value: v x vol, clamped by sign when the product overflows 32
// bits, else shifted right by 16.
inline int32_t ScaleSample(int32_t v, int32_t vol) {
  const int64_t p = static_cast<int64_t>(v) * vol;
  if (p > INT32_MAX) return 32767;
  if (p < INT32_MIN) return -32768;
  return static_cast<int32_t>(p) >> 16;
}
inline int16_t SaturateAdd(int32_t a, int32_t b) { return SaturateToInt16(a + b); }

// WAV data: the general kernel (plain scalar form, the reference of the fast
// forms) and the dispatching entry that uses the dedicated loops.
void MixSamplePassScalar(ChannelPass& pass);
void MixSamplePass(ChannelPass& pass);
// The compressed format: decodes codes from src while mixing.
void MixCompressedPass(ChannelPass& pass);

// Sets RingBase, TrackRingsBase and RingBytes of a track before mixing.
void PrepareMixTarget(TrackSlot& t);
// The mixing entry: mixes ChunkLen destination bytes of t at MixPos from
// ReadPos up to SourceEnd with `pan`, sets Produced and moves
// ReadPos (and the decoder state) on. MixPos is left to the caller, who
// passes the pan it chose the chunk's limit by (the host may change Pan).
void MixTrackWithPan(TrackSlot& t, int16_t pan);
// The same with the track's own pan (the sample preparation, which owns its
// track record).
void MixTrack(TrackSlot& t);
// The same at volume 0 (offset skipping): only the read position and the
// decoder state move.
void MixTrackSilent(TrackSlot& t);

}  // namespace qpz
