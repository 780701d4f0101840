#include "effects/effect_chain.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/mix_kernels.h"
#include "output/player_hooks.h"

namespace qpz {
namespace {

// The chain works on 32-bit values. Every product or sum that can pass 32
// bits at the edges of the coefficients (the slope distortion of a loud
// square wave, the moving average at a long window, the resonator's feedback
// sum) is formed in 64 bits; a result stored back as 32 bits saturates,
// which leaves every result that fits 32 bits as the plain arithmetic gives.
int64_t Mul(int64_t a, int64_t b) {
  int64_t p;
  if (__builtin_mul_overflow(a, b, &p)) return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
  return p;
}
int64_t Add(int64_t a, int64_t b) {
  int64_t s;
  if (__builtin_add_overflow(a, b, &s)) return a < 0 ? INT64_MIN : INT64_MAX;
  return s;
}
int32_t Narrow(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// Wrapping 32-bit sum: the running sum adds and removes the same values, so
// it stays exact even where a far-out flip share makes it pass 32 bits.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t Residue(int64_t v, int32_t m) {
  const int64_t r = v % m;
  return static_cast<int32_t>(r < 0 ? r + m : r);
}

constexpr int64_t kResonatorLimit = 230000;
constexpr int64_t kRingReadLimit = 265536;
constexpr int32_t kSlopeLimit = 9999;
constexpr int32_t kSlewStepMax = 20000;

struct Piece {
  const EffectCoefficients& c;
  EffectState& s;
  const EffectRings& rings;
  const int16_t* flipTable;
  int32_t* w;
  int32_t n;
  int32_t position;
};

int32_t Flip(const int16_t* table, int32_t x) {
  return table != nullptr ? table[x + 32768] : static_cast<int16_t>(x ^ 0x3830);
}

void InputAndFilter(const Piece& p, const int16_t* src) {
  const EffectCoefficients& c = p.c;
  EffectState& s = p.s;
  const int32_t d = c.DistortionOn != 0 ? c.FlipMix : 0;
  auto input = [&](int32_t x) -> int32_t {
    if (d <= 0) return x;
    return Narrow((Mul(x, 4096 - static_cast<int64_t>(d)) + Mul(Flip(p.flipTable, x), d)) >> 12);
  };
  if (c.FilterOn == 0) {
    for (int32_t i = 0; i < p.n; ++i) p.w[i] = input(src[i]);
    return;
  }
  int32_t pos = Residue(s.HistoryPos, kHistoryLength);
  int32_t o = Residue(static_cast<int64_t>(pos) - c.AverageLength, kHistoryLength);
  for (int32_t i = 0; i < p.n; ++i) {
    const int32_t x = input(src[i]);
    s.History[pos] = x;
    pos = pos == kHistoryLength - 1 ? 0 : pos + 1;
    s.RunningSum = WrapAdd(s.RunningSum, WrapSub(x, s.History[o]));
    o = o == kHistoryLength - 1 ? 0 : o + 1;
    p.w[i] = Narrow(Mul(s.RunningSum, c.AverageScale) >> 14);
  }
  s.HistoryPos = pos;
  for (int32_t i = 0; i < p.n; ++i) {
    const int64_t wi = p.w[i];
    const int64_t feedback = Add(Mul(c.FeedbackY2, s.y2), Mul(c.FeedbackY1, s.y1)) >> 12;
    const int32_t y = static_cast<int32_t>(Clamp(Add(wi - s.x2, feedback), -kResonatorLimit, kResonatorLimit));
    s.x2 = s.x1;
    s.x1 = p.w[i];
    s.y2 = s.y1;
    s.y1 = y;
    p.w[i] = Narrow(Add(Mul(wi, c.DryGain), Mul(y, c.WetGain)) >> 13);
  }
}

// The robot and the echo stage: a ring read delay samples behind where it is
// written, the ring fed back and mixed in.
template <typename Mix>
void DelayStage(const Piece& p, int32_t* ring, int32_t delay, int32_t feedback, Mix mix) {
  const int32_t h = p.rings.ringLength;
  int32_t r = Residue(p.position, h);
  int32_t wr = Residue(static_cast<int64_t>(p.position) + delay, h);
  for (int32_t i = 0; i < p.n; ++i) {
    const int32_t o = static_cast<int32_t>(Clamp(ring[r], -kRingReadLimit, kRingReadLimit));
    const int32_t m = p.w[i];
    ring[wr] = Narrow(Add(m, Mul(feedback, o) >> 10));
    p.w[i] = mix(o, m);
    r = r + 1 == h ? 0 : r + 1;
    wr = wr + 1 == h ? 0 : wr + 1;
  }
}

void Robot(const Piece& p) {
  const int64_t wet = p.c.RobotMix, dry = 824 - wet;
  DelayStage(p, p.rings.robot, p.c.RobotDelay, p.c.RobotFeedback,
             [&](int32_t o, int32_t m) { return Narrow(Add(Mul(wet, o) >> 10, Mul(dry, m) >> 10)); });
}

void Echo(const Piece& p) {
  const int64_t level = p.c.EchoLevel;
  DelayStage(p, p.rings.echo, p.c.EchoDelay, p.c.EchoFeedback,
             [&](int32_t o, int32_t m) { return Narrow(Add(m, Mul(level, o) >> 10)); });
}

// A steep step is pushed further (by up to 9999) and the result scaled; a
// large negative step gives a large positive push, as the rule has it.
void Slope(const Piece& p) {
  const EffectCoefficients& c = p.c;
  EffectState& s = p.s;
  for (int32_t i = 0; i < p.n; ++i) {
    const int32_t x = p.w[i];
    const int64_t delta = static_cast<int64_t>(x) - s.SlopePrev;
    int64_t t = Mul(Add(Mul(delta, c.SlopeDrive) >> 4, 256), delta) >> 8;
    if (t > kSlopeLimit) t = kSlopeLimit;
    p.w[i] = Narrow(Mul(Add(s.SlopePrev, t), c.SlopeGain) >> 13);
    s.SlopePrev = x;
  }
}

void Output(const Piece& p, int16_t* dst) {
  const EffectCoefficients& c = p.c;
  EffectState& s = p.s;
  const bool smooth = (c.FilterOn > 0 && c.WetGain > 134) || (c.EchoOn > 0 && c.EchoLevel > 172) ||
                      c.DistortionOn > 0 || (c.RobotOn > 0 && c.RobotMix > 172);
  for (int32_t i = 0; i < p.n; ++i) {
    int32_t y;
    if (c.VolumeOn > 0) {
      const int64_t x = Clamp(p.w[i], c.ClipLow, c.ClipHigh);
      y = static_cast<int32_t>(Clamp(Mul(x, c.OutputGain) >> 10, -32767, 32767));
    } else {
      y = static_cast<int32_t>(Clamp(p.w[i], -32767, 32767));
    }
    if (smooth) {
      // Written as selections, not branches: on noisy sound the three
      // cases alternate without a pattern.
      const int32_t prev = s.SlewPrev, step = s.SlewStep;
      const int32_t delta = y - prev;
      const bool up = delta >= step, down = delta < -step;
      const int32_t limited = up ? prev + step : prev - step;
      y = (up || down) ? limited : y;
      const int32_t grown = step < kSlewStepMax ? step * 2 : step;
      const int32_t shrunk = step > kSlewStepStart ? step - (step >> 2) : step;
      s.SlewStep = (up || down) ? grown : shrunk;
      s.SlewPrev = y;
    }
    dst[i] = static_cast<int16_t>(y);
  }
}

// Every stage off and the volume stage too: the chain only limits each
// sample to +-32 767, which vectorises. The general form below does the
// same through the work buffer, sample by sample.
bool OnlyTheLimit(const EffectCoefficients& c) {
  return c.FilterOn == 0 && c.DistortionOn == 0 && c.RobotOn == 0 && c.EchoOn == 0 && c.VolumeOn <= 0;
}

QPZ_KERNEL_LOOPS void Limit(int16_t* dst, const int16_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i] < -32767 ? static_cast<int16_t>(-32767) : src[i];
}

}  // namespace

void RunEffectChain(const EffectCoefficients& c, EffectState& s, const EffectRings& rings, const int16_t* flipTable,
                    int32_t stretchMode, int16_t* dst, int32_t n, int32_t position, const int16_t* src) {
  if (n <= 0 || dst == nullptr || src == nullptr) return;
  if (stretchMode == 1) {
    std::memmove(dst, src, static_cast<size_t>(n) * 2);
    return;
  }
  if (rings.work == nullptr || rings.workCapacity <= 0) return;
  const bool apart = src + n <= dst || dst + n <= src || src == dst;
  if (OnlyTheLimit(c) && apart) {
    Limit(dst, src, n);
    return;
  }
  const bool ringsThere = rings.ringLength > 0 && rings.echo != nullptr && rings.robot != nullptr;
  int32_t pos = ringsThere ? Residue(position, rings.ringLength) : 0;
  while (n > 0) {
    const int32_t m = n < rings.workCapacity ? n : rings.workCapacity;
    const Piece piece{c, s, rings, flipTable, rings.work, m, pos};
    InputAndFilter(piece, src);
    if (c.RobotOn != 0 && ringsThere) Robot(piece);
    if (c.DistortionOn != 0 && c.SlopeDrive > 1) Slope(piece);
    if (c.EchoOn != 0 && ringsThere) Echo(piece);
    Output(piece, dst);
    src += m;
    dst += m;
    n -= m;
    if (ringsThere) pos = Residue(static_cast<int64_t>(pos) + m, rings.ringLength);
  }
}

int32_t EffectBeatBytes() {
  const int32_t beat = gEngine.grid.BeatBytes;
  const int32_t blockBytes = gEngine.buffers.EffectBlockBytes;
  if (gEngine.buffers.EffectBlock == nullptr || blockBytes <= 256) return beat;
  const int32_t allocatedBeat = (blockBytes - 256) / 8;
  return beat < allocatedBeat ? beat : allocatedBeat;
}

EffectRings EngineEffectRings() {
  EffectRings r;
  uint8_t* block = gEngine.buffers.EffectBlock;
  const int32_t beat = EffectBeatBytes();
  if (block == nullptr || beat < 768) return r;
  r.work = reinterpret_cast<int32_t*>(block);
  r.workCapacity = beat + 16;
  r.echo = reinterpret_cast<int32_t*>(block + 4 * beat + 64);
  r.robot = reinterpret_cast<int32_t*>(block + 6 * beat + 128);
  r.ringLength = beat / 2;
  return r;
}

void EffectChain(int16_t* first, int16_t* end, int32_t position, const int16_t* source) {
  if (first == nullptr || end <= first) return;
  const OutputHooks& hooks = Hooks();
  const int32_t stretchMode = hooks.stretchMode != nullptr ? hooks.stretchMode() : 0;
  RunEffectChain(gEngine.effects.coefficients, gEngine.effects.state, EngineEffectRings(),
                 gEngine.buffers.BitFlipTable, stretchMode, first, static_cast<int32_t>(end - first), position,
                 source);
}

namespace {

void ClearRing(int32_t* ring, int32_t length) {
  if (ring != nullptr && length > 0) std::memset(ring, 0, static_cast<size_t>(length) * 4);
}

void ResetRunning(EffectState& s) {
  std::memset(s.History, 0, sizeof s.History);
  s.HistoryPos = 0;
  s.RunningSum = 0;
  s.x1 = s.x2 = s.y1 = s.y2 = 0;
  s.SlopePrev = 0;
  s.SlewPrev = 0;
  s.SlewStep = kSlewStepStart;
}

}  // namespace

void ClearEchoRing() {
  const EffectRings r = EngineEffectRings();
  ClearRing(r.echo, r.ringLength);
}

void ClearRobotRing() {
  const EffectRings r = EngineEffectRings();
  ClearRing(r.robot, r.ringLength);
}

void ResetEffectStateKeepRobotRing() {
  ClearEchoRing();
  ResetRunning(gEngine.effects.state);
}

void ResetEffectState() {
  ResetEffectStateKeepRobotRing();
  ClearRobotRing();
}

}  // namespace qpz
