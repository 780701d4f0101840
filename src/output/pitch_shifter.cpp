#include "output/pitch_shifter.h"

#include <cstring>

#include "engine/engine_state.h"

namespace qpz {
namespace {

// A source index taken into the loop 0 .. L - 1 (L > 0).
int32_t IntoLoop(int64_t index, int32_t length) {
  int64_t r = index % length;
  if (r < 0) r += length;
  return static_cast<int32_t>(r);
}

}  // namespace

int32_t ClampKeyPitch(int32_t pitch) {
  if (pitch < kMinKeyPitch) return kMinKeyPitch;
  if (pitch > kMaxKeyPitch) return kMaxKeyPitch;
  return pitch;
}

void ComputePitchParameters(PitchShifter& s, int32_t pitch, int32_t stretchMode) {
  const int32_t p = ClampKeyPitch(pitch);
  const int32_t o = 13762560 / (p + kUnityPitch) + 2370;
  s.SourceHop = (o * kUnityPitch + 8192) / (p + kUnityPitch);
  s.GrainSpacing = s.SourceHop * p / kUnityPitch;
  s.WindowStep = 58982400 / (p + kUnityPitch) + 400;
  s.ResampleStep = stretchMode == 1 ? kUnityPitch : p;
  HostParams& params = gEngine.params;
  params.ResultTable[20] = s.SourceHop;
  params.ResultTable[21] = s.GrainSpacing;
  params.ResultTable[22] = s.WindowStep;
}

int32_t InitPitchShifter(PitchShifter& s, const int32_t* window, const int16_t* source, int16_t* output,
                         int32_t sourceLength, int32_t count) {
  s.Source = source;
  s.Output = output;
  s.SourceLength = sourceLength;
  s.Count = count;
  for (Grain& g : s.Grains) g = Grain{};
  s.GrainCount = kGrainCount;
  int32_t w = s.WindowStep >> 8;
  if (w == 0) w = 1;
  // The first grain started -d intermediate samples ago; each later one a
  // spacing later and a hop further into the source.
  int32_t d = s.GrainSpacing - kGrainWindowLength / w;
  int32_t e = d;
  const bool loop = sourceLength > 0;
  for (int32_t i = 0; d <= 0 && i < kGrainCount; ++i) {
    Grain& g = s.Grains[i];
    g.Active = 1;
    // Kept inside the loop: a source shorter than the pre-fill's spread would
    // otherwise start a grain before its first sample (or past its end).
    g.ReadIndex = loop ? IntoLoop(static_cast<int64_t>(e) - d, sourceLength) : 0;
    g.Phase = -d * s.WindowStep;
    d += s.GrainSpacing;
    e += s.SourceHop;
  }
  s.Countdown = d > 0 ? d : 1;
  s.NextStart = loop ? IntoLoop(e, sourceLength) : 0;
  s.WindowLength = kGrainWindowLength;
  s.WindowEnd = kGrainWindowLength * 256;
  s.Window = window;
  s.Previous = 0;
  s.Current = 0;
  s.Fraction = 0;
  s.ResampleStep = kUnityPitch;
  return s.Countdown >= 1 ? 1 : 0;
}

int32_t RenderGrains(PitchShifter& s) {
  const int32_t count = s.Count;
  if (count <= 0) return 0;
  int16_t* out = s.Output;
  if (out == nullptr) return 0;
  const int32_t length = s.SourceLength;
  const int16_t* src = s.Source;
  const int32_t* window = s.Window;
  if (src == nullptr || window == nullptr || length <= 0) {
    std::memset(out, 0, static_cast<size_t>(count) * sizeof(int16_t));
    s.Output = out + count;
    return 0;
  }
  // The state in locals: the loop below is the player's hot path.
  const int32_t windowStep = s.WindowStep;
  const int32_t windowEnd = s.WindowEnd;
  const int32_t spacing = s.GrainSpacing;
  const int32_t hop = s.SourceHop;
  const int32_t step = s.ResampleStep;
  int32_t countdown = s.Countdown;
  int32_t nextStart = s.NextStart;
  int32_t previous = s.Previous;
  int32_t current = s.Current;
  int32_t fraction = s.Fraction;
  int32_t readIndex[kGrainCount];
  int32_t phase[kGrainCount];
  bool active[kGrainCount];
  for (int32_t g = 0; g < kGrainCount; ++g) {
    // Indices outside the loop (a state set up by hand) are brought into it.
    readIndex[g] = IntoLoop(s.Grains[g].ReadIndex, length);
    phase[g] = s.Grains[g].Phase;
    active[g] = s.Grains[g].Active != 0;
  }
  if (nextStart < 0 || nextStart >= length) nextStart = IntoLoop(nextStart, length);

  int64_t need = 0;
  int64_t have = -1;
  for (int32_t k = 0; k < count; ++k) {
    while (need > have) {
      int32_t acc = 0;
      for (int32_t g = 0; g < kGrainCount; ++g) {
        if (!active[g]) continue;
        if (phase[g] >= windowEnd || phase[g] < 0) {
          active[g] = false;
          continue;
        }
        acc += src[readIndex[g]] * window[phase[g] >> 8];
        if (++readIndex[g] == length) readIndex[g] = 0;
        phase[g] += windowStep;
        if (phase[g] >= windowEnd) active[g] = false;
      }
      if (--countdown == 0) {
        countdown = spacing;
        for (int32_t g = 0; g < kGrainCount; ++g) {
          if (!active[g]) {
            active[g] = true;
            phase[g] = 0;
            readIndex[g] = nextStart;
            break;
          }
        }
        // The next start stays inside the loop even for a source shorter
        // than one hop.
        nextStart += hop;
        if (nextStart >= length) nextStart = nextStart - length < length ? nextStart - length : nextStart % length;
      }
      previous = current;
      if (acc >= 0x0FFFE000) {
        current = 32767;
      } else if (acc <= -268435456) {
        current = -32767;
      } else {
        current = static_cast<int16_t>(acc >> 13);
      }
      ++have;
    }
    const int32_t frac = fraction & 16383;
    out[k] = static_cast<int16_t>(((16383 - frac) * previous + frac * current) >> 14);
    fraction = frac + step;
    need += fraction >> 14;
  }

  s.Output = out + count;
  s.Countdown = countdown;
  s.NextStart = nextStart;
  s.Previous = previous;
  s.Current = current;
  s.Fraction = fraction;
  for (int32_t g = 0; g < kGrainCount; ++g) {
    s.Grains[g].ReadIndex = readIndex[g];
    s.Grains[g].Phase = phase[g];
    s.Grains[g].Active = active[g] ? 1 : 0;
  }
  return 0;
}

}  // namespace qpz
