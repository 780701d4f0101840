// The mixing entry for one track chunk: destination and source spans, the
// dispatch by format, and the pan split into a left and a right pass.
#include "engine/engine_state.h"
#include "engine/mix_kernels.h"
#include "engine/shared.h"

namespace qpz {
namespace {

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
  if (pan == 0 || pan == 1 || pan == 2) {
    Store(t, RunPass(t, pan == 2 ? 1 : 0, t.DictRight, trackVolume, silent));
    return;
  }
  // Both passes start from the same read position and decoder state; the
  // track keeps the right pass's state, the left pass lives on in DictLeft.
  const int32_t leftGain = pan < 128 ? 256 : 2 * (256 - pan);
  const int32_t rightGain = pan < 128 ? 2 * pan : 256;
  RunPass(t, 0, t.DictLeft, static_cast<int32_t>((static_cast<int64_t>(trackVolume) * leftGain) >> 8), silent);
  Store(t, RunPass(t, 1, t.DictRight, static_cast<int32_t>((static_cast<int64_t>(trackVolume) * rightGain) >> 8),
                   silent));
}

}  // namespace

int32_t MixVolume(int32_t trackVolume, int32_t eventVolume) {
  const int64_t v = (static_cast<int64_t>(trackVolume) * eventVolume) >> 8;
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void PrepareMixTarget(TrackSlot& t) {
  t.RingBase = gEngine.buffers.MixRing;
  t.TrackRingsBase = gEngine.buffers.TrackRings;
  t.RingBytes = gEngine.sizes.MixRingBytes;
}

void MixTrackWithPan(TrackSlot& t, int16_t pan) { MixWith(t, pan, false); }
void MixTrack(TrackSlot& t) { MixWith(t, LoadShared(t.Pan), false); }
void MixTrackSilent(TrackSlot& t) { MixWith(t, LoadShared(t.Pan), true); }

}  // namespace qpz
