#include "output/pitch_shifter.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/mix_kernels.h"

namespace qpz {
namespace {

// A source index taken into the loop 0 .. L - 1 (L > 0).
int32_t IntoLoop(int64_t index, int32_t length) {
  int64_t r = index % length;
  if (r < 0) r += length;
  return static_cast<int32_t>(r);
}

// The intermediate sample of one grain sum: clipped to +-32 767 at the
// window's full scale, else its top bits. The sum is taken modulo 2^32, as
// the hardware adds, so an overflowing sum wraps the same way in both forms.
int32_t IntermediateSample(uint32_t sum) {
  const int32_t acc = static_cast<int32_t>(sum);
  // Between the two limits acc >> 13 lies in -32 768 .. 32 766. Written as
  // selections, so that a block of sums vectorises.
  const int32_t top = acc >> 13;
  const int32_t high = acc >= 0x0FFFE000 ? 32767 : top;
  return acc <= -268435456 ? -32767 : high;
}

// One grain's windowed sample, modulo 2^32.
uint32_t GrainProduct(int16_t sample, int32_t weight) {
  return static_cast<uint32_t>(static_cast<int32_t>(sample)) * static_cast<uint32_t>(weight);
}

// The next grain's start one hop on, kept inside the loop even for a source
// shorter than one hop (or a hop set by hand below zero).
int32_t AdvanceStart(int32_t nextStart, int32_t hop, int32_t length) {
  int64_t n = static_cast<int64_t>(nextStart) + hop;
  if (n >= length && n - length < length) return static_cast<int32_t>(n - length);
  if (n >= length || n < 0) return IntoLoop(n, length);
  return static_cast<int32_t>(n);
}

// Silence for a call without a source or window; true when it handled the
// call (including an empty one).
bool RenderWithoutSource(PitchShifter& s) {
  const int32_t count = s.Count;
  if (count <= 0 || s.Output == nullptr) return true;
  if (s.Source != nullptr && s.Window != nullptr && s.SourceLength > 0) return false;
  std::memset(s.Output, 0, static_cast<size_t>(count) * sizeof(int16_t));
  s.Output += count;
  return true;
}

// The span form holds only for the states the parameters produce: a grain
// start ahead, a positive spacing and window step whose phases cannot
// overflow, and a resampler step whose fraction cannot. Other states (set up
// by hand) take the plain form.
bool SpanFormApplies(const PitchShifter& s) {
  return s.Countdown > 0 && s.GrainSpacing > 0 && s.WindowStep > 0 &&
         static_cast<int64_t>(s.WindowEnd) + s.WindowStep <= INT32_MAX && s.ResampleStep >= 0 &&
         s.ResampleStep <= (1 << 30);
}

// Intermediate samples processed per pass of the span form.
constexpr int32_t kSpanBlock = 512;

// Calls add(done, readIndex, run) for the runs of `count` source samples
// from readIndex on, split where the loop ends and starts again; readIndex
// ends past them.
template <typename Add>
inline void ForEachRun(int32_t count, int32_t length, int32_t& readIndex, Add add) {
  int32_t ri = readIndex;
  for (int32_t done = 0; done < count;) {
    const int32_t run = std::min(count - done, length - ri);
    add(done, ri, run);
    done += run;
    ri += run;
    if (ri == length) ri = 0;
  }
  readIndex = ri;
}

// Adds `count` samples of one grain into acc: the source read from
// readIndex (wrapping at the loop end), the window from phase. Both are
// advanced past them; the caller keeps every phase below the window end.
QPZ_KERNEL_LOOPS void AddGrain(uint32_t* acc, int32_t count, const int16_t* src, int32_t length,
                               const int32_t* window, int32_t windowStep, int32_t& readIndex, int32_t& phase) {
  int32_t ph = phase;
  ForEachRun(count, length, readIndex, [&](int32_t done, int32_t ri, int32_t run) {
    for (int32_t i = 0; i < run; ++i) {
      acc[done + i] += GrainProduct(src[ri + i], window[ph >> 8]);
      ph += windowStep;
    }
  });
  phase = ph;
}

// Adds one run of a grain on the stepped window: source and weights both
// read in a row, which the compiler turns into vector multiply-adds.
inline void AddRunBody(uint32_t* acc, const int16_t* from, const int32_t* weights, int32_t n) {
  for (int32_t i = 0; i < n; ++i) acc[i] += GrainProduct(from[i], weights[i]);
}

QPZ_KERNEL_LOOPS void AddRunPlain(uint32_t* acc, const int16_t* from, const int32_t* weights, int32_t n) {
  AddRunBody(acc, from, weights, n);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) QPZ_KERNEL_LOOPS void AddRunAvx2(uint32_t* acc, const int16_t* from,
                                                                 const int32_t* weights, int32_t n) {
  AddRunBody(acc, from, weights, n);
}
#endif

// The intermediate samples of a block of grain sums.
inline void ToIntermediateBody(int32_t* values, const uint32_t* acc, int32_t n) {
  for (int32_t i = 0; i < n; ++i) values[i] = IntermediateSample(acc[i]);
}

QPZ_KERNEL_LOOPS void ToIntermediatePlain(int32_t* values, const uint32_t* acc, int32_t n) {
  ToIntermediateBody(values, acc, n);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) QPZ_KERNEL_LOOPS void ToIntermediateAvx2(int32_t* values,
                                                                         const uint32_t* acc, int32_t n) {
  ToIntermediateBody(values, acc, n);
}
#endif

// Whether the vector forms of the loops above run; asked once.
bool UseAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

void AddRun(uint32_t* acc, const int16_t* from, const int32_t* weights, int32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseAvx2()) return AddRunAvx2(acc, from, weights, n);
#endif
  AddRunPlain(acc, from, weights, n);
}

void ToIntermediate(int32_t* values, const uint32_t* acc, int32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseAvx2()) return ToIntermediateAvx2(values, acc, n);
#endif
  ToIntermediatePlain(values, acc, n);
}

// AddGrain for a grain on the stepped window: `weights` from its current
// step on. The caller advances the phase.
void AddSteppedGrain(uint32_t* acc, int32_t count, const int16_t* src, int32_t length, const int32_t* weights,
                     int32_t& readIndex) {
  ForEachRun(count, length, readIndex,
             [&](int32_t done, int32_t ri, int32_t run) { AddRun(acc + done, src + ri, weights + done, run); });
}

// The stepped window for the shifter's window and step, taken anew when they
// changed; null where it does not apply: a window end set by hand past the
// window, or a step too small for the table (neither comes from the
// parameters). The span form has checked that the step is positive.
const int32_t* SteppedWeights(PitchShifter& s) {
  SteppedWindow& t = s.Stepped;
  const int64_t steps = (static_cast<int64_t>(s.WindowEnd) + s.WindowStep - 1) / s.WindowStep;
  if (s.WindowEnd > kGrainWindowLength * 256 || steps < 0 || steps > kSteppedWindowMax) return nullptr;
  if (t.step != s.WindowStep || t.window != s.Window || t.windowEnd != s.WindowEnd) {
    for (int32_t k = 0; k < steps; ++k) t.weights[k] = s.Window[(k * s.WindowStep) >> 8];
    t.window = s.Window;
    t.step = s.WindowStep;
    t.windowEnd = s.WindowEnd;
  }
  return t.weights;
}

// The grains' state in locals (the render loops are the player's hot path),
// and for the span form the production of intermediate
// samples block by block: between two grain starts the set of active grains
// only shrinks, so each grain is summed over the whole span at once.
struct GrainSpans {
  const int16_t* src;
  const int32_t* window;
  int32_t length;
  int32_t windowStep;
  int32_t windowEnd;
  int32_t spacing;
  int32_t hop;
  int32_t countdown;
  int32_t nextStart;
  int32_t readIndex[kGrainCount];
  int32_t phase[kGrainCount];
  bool active[kGrainCount];

  explicit GrainSpans(const PitchShifter& s)
      : src(s.Source),
        window(s.Window),
        length(s.SourceLength),
        windowStep(s.WindowStep),
        windowEnd(s.WindowEnd),
        spacing(s.GrainSpacing),
        hop(s.SourceHop),
        countdown(s.Countdown),
        nextStart(s.NextStart) {
    for (int32_t g = 0; g < kGrainCount; ++g) {
      // Indices outside the loop (a state set up by hand) are brought into it.
      readIndex[g] = IntoLoop(s.Grains[g].ReadIndex, length);
      phase[g] = s.Grains[g].Phase;
      active[g] = s.Grains[g].Active != 0;
    }
    if (nextStart < 0 || nextStart >= length) nextStart = IntoLoop(nextStart, length);
  }

  // Writes the next n (1 .. kSpanBlock) intermediate samples at values.
  // `stepped` is the stepped window of this window step, or null.
  void Produce(int32_t* values, int32_t n, const int32_t* stepped) {
    uint32_t acc[kSpanBlock];
    std::fill(acc, acc + n, 0u);
    for (int32_t at = 0; at < n;) {
      const int32_t span = std::min(n - at, countdown);
      for (int32_t g = 0; g < kGrainCount; ++g) {
        if (!active[g]) continue;
        if (phase[g] >= windowEnd || phase[g] < 0) {
          active[g] = false;
          continue;
        }
        const int64_t left = (static_cast<int64_t>(windowEnd) - phase[g] + windowStep - 1) / windowStep;
        const int32_t m = static_cast<int32_t>(std::min<int64_t>(span, left));
        if (stepped != nullptr && phase[g] % windowStep == 0) {
          AddSteppedGrain(acc + at, m, src, length, stepped + phase[g] / windowStep, readIndex[g]);
          phase[g] += m * windowStep;
        } else {
          AddGrain(acc + at, m, src, length, window, windowStep, readIndex[g], phase[g]);
        }
        if (phase[g] >= windowEnd) active[g] = false;
      }
      at += span;
      countdown -= span;
      if (countdown == 0) {
        StartGrain();
      }
    }
    ToIntermediate(values, acc, n);
  }

  // The countdown ran out: a grain starts in the first free slot (none when
  // all five sound) and the next start moves one hop on.
  void StartGrain() {
    countdown = spacing;
    for (int32_t g = 0; g < kGrainCount; ++g) {
      if (!active[g]) {
        active[g] = true;
        phase[g] = 0;
        readIndex[g] = nextStart;
        break;
      }
    }
    nextStart = AdvanceStart(nextStart, hop, length);
  }

  void Store(PitchShifter& s, int32_t previous, int32_t current, int32_t fraction) const {
    s.Output += s.Count;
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
  }
};

// The resampler's output between two intermediate samples.
int16_t Interpolate(int32_t previous, int32_t current, int32_t frac) {
  return static_cast<int16_t>(((16383 - frac) * previous + frac * current) >> 14);
}

// n outputs of a resampler whose step is `whole` intermediate samples
// exactly: the weight stays frac, each output reads `whole` samples on.
inline void InterpolateWholeBody(int16_t* out, const int32_t* v, int32_t n, int32_t whole, int32_t frac) {
  for (int32_t i = 0; i < n; ++i) out[i] = Interpolate(v[i * whole], v[i * whole + 1], frac);
}

// The same for a step known when compiled (unity and stretch mode, an octave
// up), which the compiler turns into vector loads.
template <int32_t kWhole>
QPZ_KERNEL_LOOPS void InterpolateStepPlain(int16_t* out, const int32_t* v, int32_t n, int32_t frac) {
  InterpolateWholeBody(out, v, n, kWhole, frac);
}

#if defined(__x86_64__) || defined(__i386__)
template <int32_t kWhole>
__attribute__((target("avx2"))) QPZ_KERNEL_LOOPS void InterpolateStepAvx2(int16_t* out, const int32_t* v,
                                                                          int32_t n, int32_t frac) {
  InterpolateWholeBody(out, v, n, kWhole, frac);
}
#endif

template <int32_t kWhole>
void InterpolateStep(int16_t* out, const int32_t* v, int32_t n, int32_t frac) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseAvx2()) return InterpolateStepAvx2<kWhole>(out, v, n, frac);
#endif
  InterpolateStepPlain<kWhole>(out, v, n, frac);
}

QPZ_KERNEL_LOOPS void InterpolateWhole(int16_t* out, const int32_t* v, int32_t n, int32_t whole, int32_t frac) {
  if (whole == 1) return InterpolateStep<1>(out, v, n, frac);
  if (whole == 2) return InterpolateStep<2>(out, v, n, frac);
  InterpolateWholeBody(out, v, n, whole, frac);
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
  s.Stepped.step = 0;
  return s.Countdown >= 1 ? 1 : 0;
}

int32_t RenderGrainsPlain(PitchShifter& s) {
  if (RenderWithoutSource(s)) return 0;
  const int32_t count = s.Count;
  int16_t* out = s.Output;
  GrainSpans g(s);
  const int32_t step = s.ResampleStep;
  int32_t previous = s.Previous;
  int32_t current = s.Current;
  int32_t fraction = s.Fraction;

  int64_t need = 0;
  int64_t have = -1;
  for (int32_t k = 0; k < count; ++k) {
    while (need > have) {
      uint32_t acc = 0;
      for (int32_t i = 0; i < kGrainCount; ++i) {
        if (!g.active[i]) continue;
        if (g.phase[i] >= g.windowEnd || g.phase[i] < 0) {
          g.active[i] = false;
          continue;
        }
        acc += GrainProduct(g.src[g.readIndex[i]], g.window[g.phase[i] >> 8]);
        if (++g.readIndex[i] == g.length) g.readIndex[i] = 0;
        g.phase[i] += g.windowStep;
        if (g.phase[i] >= g.windowEnd) g.active[i] = false;
      }
      if (--g.countdown == 0) g.StartGrain();
      previous = current;
      current = IntermediateSample(acc);
      ++have;
    }
    const int32_t frac = fraction & 16383;
    out[k] = Interpolate(previous, current, frac);
    fraction = frac + step;
    need += fraction >> 14;
  }
  g.Store(s, previous, current, fraction);
  return 0;
}

int32_t RenderGrains(PitchShifter& s) {
  if (RenderWithoutSource(s)) return 0;
  if (!SpanFormApplies(s)) return RenderGrainsPlain(s);
  const int32_t count = s.Count;
  int16_t* out = s.Output;
  GrainSpans g(s);
  const int32_t step = s.ResampleStep;
  int32_t fraction = s.Fraction;
  const int32_t* stepped = SteppedWeights(s);
  // The resampler's k-th output reads intermediate samples need - 1 and need,
  // need = (fraction + k x step) / 16 384: the call produces exactly up to
  // the last output's.
  const int64_t total = ((fraction & 16383) + static_cast<int64_t>(count - 1) * step) / 16384 + 1;
  // values[0] is the sample before the block, values[1 ..] the block.
  int32_t values[kSpanBlock + 1];
  int32_t previous = s.Previous;
  int32_t current = s.Current;
  int64_t produced = 0;
  int64_t need = 0;
  // A step of whole intermediate samples (octaves up, unity, stretch mode)
  // keeps the weight: those outputs are made in a row.
  const int32_t whole = (step & 16383) == 0 ? step >> 14 : 0;
  for (int32_t k = 0; k < count;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kSpanBlock, total - produced));
    values[0] = current;
    g.Produce(values + 1, n, stepped);
    previous = n >= 2 ? values[n - 1] : current;
    current = values[n];
    const int64_t base = produced;
    produced += n;
    if (whole > 0) {
      // The outputs whose samples this block holds: need stays below produced.
      const int32_t here = static_cast<int32_t>(std::min<int64_t>(count - k, (produced - need + whole - 1) / whole));
      if (here > 0) {
        const int32_t frac = fraction & 16383;
        InterpolateWhole(out + k, values + (need - base), here, whole, frac);
        k += here;
        need += static_cast<int64_t>(here) * whole;
        fraction = frac + step;
      }
      continue;
    }
    for (; k < count && need < produced; ++k) {
      const int32_t* v = values + (need - base);
      const int32_t frac = fraction & 16383;
      out[k] = Interpolate(v[0], v[1], frac);
      fraction = frac + step;
      need += fraction >> 14;
    }
  }
  g.Store(s, previous, current, fraction);
  return 0;
}

}  // namespace qpz
