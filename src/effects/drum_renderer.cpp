// The pattern renderer. Each block is cleared first and then every drum adds
// the part of its sound that falls into each step: from the latest hit at
// or before the step, cut with a short fade where the next step has a hit,
// delayed by the swing when that hit is on an odd step.
#include "effects/drum_renderer.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/mix_kernels.h"  // QPZ_KERNEL_LOOPS
#include "formats/byte_fields.h"
#include "platform/guarded_copy.h"

namespace qpz {
namespace {

constexpr int32_t kMinimumHitFrames = 128;
constexpr int32_t kBothFirst = 121;
constexpr int32_t kBothLast = 135;
constexpr int32_t kLeftLast = 120;
constexpr int32_t kStepsPerBar = 16;

// The drum ring seen as stereo frames: the left sample in the low half.
using DrumFrame __attribute__((may_alias)) = uint32_t;
enum Channels { kToLeft, kToRight, kToBoth };

template <Channels kTo>
inline void AddFramesBody(const int16_t* __restrict source, DrumFrame* __restrict frames, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const DrumFrame f = frames[i];
    int32_t left = static_cast<int16_t>(f & 0xFFFFu);
    int32_t right = static_cast<int16_t>(f >> 16);
    if (kTo != kToRight) left = SaturateSymmetric16(left + source[i]);
    if (kTo != kToLeft) right = SaturateSymmetric16(right + source[i]);
    frames[i] = static_cast<uint16_t>(left) | (static_cast<DrumFrame>(static_cast<uint16_t>(right)) << 16);
  }
}

template <Channels kTo>
QPZ_KERNEL_LOOPS void AddFramesPlain(const int16_t* source, DrumFrame* frames, int32_t n) {
  AddFramesBody<kTo>(source, frames, n);
}

#if defined(__x86_64__) || defined(__i386__)
template <Channels kTo>
__attribute__((target("avx2"))) QPZ_KERNEL_LOOPS void AddFramesAvx2(const int16_t* source, DrumFrame* frames,
                                                                    int32_t n) {
  AddFramesBody<kTo>(source, frames, n);
}
#endif

// The body of a hit: a fast form of MixHitPlain's loops, chosen once.
template <Channels kTo>
void AddFrames(const int16_t* source, DrumFrame* frames, int32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return AddFramesAvx2<kTo>(source, frames, n);
#endif
  AddFramesPlain<kTo>(source, frames, n);
}

// The 64-frame ramp of a centre hit cut by the next, and the 32-frame ramp
// of a one-sided one (`side` points at its channel's first sample).
void FadeBoth(const int16_t* source, int16_t* destination) {
  for (int32_t n = 63, i = 0; n >= 0; --n, ++i) {
    const int32_t v = (source[i] * n) >> 6;
    destination[2 * i] = SaturateSymmetric16(destination[2 * i] + v);
    destination[2 * i + 1] = SaturateSymmetric16(destination[2 * i + 1] + v);
  }
}

void FadeSide(const int16_t* source, int16_t* side) {
  for (int32_t n = 31, i = 0; n >= 0; --n, ++i) side[2 * i] = SaturateSymmetric16(side[2 * i] + ((source[i] * n) >> 5));
}

// The 16 step masks of one pattern row, read through the guarded copy: the
// table is host memory. A row before the first reads as empty. False when
// the read faulted.
bool ReadRow(const uint16_t* table, int64_t row, uint16_t (&masks)[kDrumCount]) {
  std::memset(masks, 0, sizeof masks);
  if (row < 0) return true;
  const uintptr_t at = reinterpret_cast<uintptr_t>(table) +
                       static_cast<uintptr_t>(row) * kPatternRowWords * sizeof(uint16_t);
  return plat::GuardedCopy(masks, reinterpret_cast<const void*>(at), sizeof masks) == sizeof masks;
}

bool ReadSection(const int32_t* list, int32_t index, int32_t* value) {
  return plat::GuardedCopy(value, list + index, sizeof *value) == sizeof *value;
}

// The current bar's masks (and the next's, and the one before) for every
// drum, as the 32-bit pair the step loop reads: cur holds this bar in its
// lower half and the next in its upper half; win holds this bar in its
// upper half and the bar before in its lower half.
struct BarMasks {
  uint32_t cur[kDrumCount] = {};
  uint32_t win[kDrumCount] = {};
};

bool ReadBarMasks(const DrumMachine& m, const uint16_t* table, int64_t bar, BarMasks* out) {
  uint16_t row[kDrumCount];
  if (m.SinglePattern != 0) {
    if (!ReadRow(table, kPreviewRow, row)) return false;
    for (int d = 0; d < kDrumCount; ++d) {
      if (bar == 0) {
        out->cur[d] = row[d];
        out->win[d] = static_cast<uint32_t>(row[d]) << 16;
      } else if (bar == 1) {
        out->cur[d] = static_cast<uint32_t>(row[d]) << 16;
      }
    }
    return true;
  }
  if (m.LoopPattern != 0) {
    if (!ReadRow(table, LoadShared(m.LoopBar), row)) return false;
    for (int d = 0; d < kDrumCount; ++d) out->cur[d] = out->win[d] = row[d] + (static_cast<uint32_t>(row[d]) << 16);
    return true;
  }
  const int64_t b = static_cast<int64_t>(LoadShared(m.StartBar)) + bar;
  uint16_t before[kDrumCount];
  uint16_t next[kDrumCount];
  if (!ReadRow(table, b, row) || !ReadRow(table, b + 1, next) || !ReadRow(table, b - 1, before)) return false;
  for (int d = 0; d < kDrumCount; ++d) {
    out->cur[d] = row[d] + (static_cast<uint32_t>(next[d]) << 16);
    out->win[d] = (static_cast<uint32_t>(row[d]) << 16) + before[d];
  }
  return true;
}

// The latest hit at or before step s within 16 steps: the steps passed, and
// whether that hit is on an odd step.
struct LatestHit {
  int32_t passed = kStepsPerBar;
  bool odd = false;
};

LatestHit FindLatestHit(uint32_t win, int32_t s) {
  LatestHit h;
  const int32_t top = 16 + s;
  for (int32_t passed = 0; passed < kStepsPerBar; ++passed) {
    const int32_t bit = top - passed;
    if ((win >> bit) & 1u) {
      h.passed = passed;
      h.odd = (bit & 1) != 0;
      break;
    }
  }
  return h;
}

// One drum's part of the block.
void RenderDrum(DrumSlot& drum, uint32_t cur, uint32_t win, int16_t* dst, const int16_t* limit, int32_t steps,
                int32_t s0) {
  const TempoGrid& g = gEngine.grid;
  if (cur == 0) {
    drum.state = kDrumIdle;
    return;
  }
  const int64_t size = drum.size;
  const int16_t* view = drum.view;
  const int32_t speaker = LoadShared(drum.speaker);
  // A grid changed after the start must not write past the drum block.
  auto mix = [&](int64_t sourceByte, int16_t* at, int32_t frames, int32_t fade) {
    const int64_t room = (limit - at) / 2;
    if (frames > room) frames = static_cast<int32_t>(room);
    MixHit(view + sourceByte / 2, at, frames, fade, speaker);
  };
  int16_t* d0 = dst;
  int32_t s = s0;
  for (int32_t k = 0; k < steps; ++k, s = (s + 1) % kStepsPerBar, d0 += g.StepBytes / 2) {
    int32_t fade = (cur & (2u << s)) != 0 ? 1 : 0;
    const LatestHit hit = FindLatestHit(win, s);
    const int64_t back = static_cast<int64_t>(hit.passed) * g.StepValues;
    const int64_t sw = hit.odd ? g.SwingValues : 0;
    const int32_t state = LoadShared(drum.state);
    if (back - sw + 16 >= size) {
      drum.state = kDrumIdle;
      continue;
    }
    if (back != 0 && state == kDrumIdle) continue;
    if (state == kDrumCutNext) {
      fade = 1;
      drum.state = kDrumIdle;
    } else {
      drum.state = kDrumSounding;
    }
    // A step whose part of the sound is not all there mixes nothing: the
    // last partial step of a sound is not played.
    if (!hit.odd) {
      if (size >= back + 2 * static_cast<int64_t>(g.StepFrames)) mix(back, d0, g.StepFrames, fade);
    } else if (back == 0) {
      if (size >= 2 * static_cast<int64_t>(g.ShortStepFrames)) mix(0, d0 + g.SwingValues, g.ShortStepFrames, fade);
    } else if (back + 256 > size) {
      if (size >= back - g.SwingValues + 2 * static_cast<int64_t>(g.SwingFrames)) {
        mix(back - g.SwingValues, d0, g.SwingFrames, 1);
      }
    } else if (size >= back - g.SwingValues + 2 * static_cast<int64_t>(g.StepFrames)) {
      mix(back - g.SwingValues, d0, g.StepFrames, fade);
    }
  }
}

}  // namespace

void MixHitPlain(const int16_t* source, int16_t* destination, int32_t frames, int32_t fade, int32_t speaker) {
  if (frames < kMinimumHitFrames) return;
  if (speaker >= kBothFirst && speaker <= kBothLast) {
    const int32_t body = fade > 0 ? frames - 64 : frames;
    for (int32_t i = 0; i < body; ++i) {
      destination[2 * i] = SaturateSymmetric16(destination[2 * i] + source[i]);
      destination[2 * i + 1] = SaturateSymmetric16(destination[2 * i + 1] + source[i]);
    }
    if (fade > 0) FadeBoth(source + body, destination + 2 * body);
    return;
  }
  const int32_t channel = speaker <= kLeftLast ? 0 : 1;
  const int32_t body = fade > 0 ? frames - 32 : frames;
  for (int32_t i = 0; i < body; ++i) {
    destination[2 * i + channel] = SaturateSymmetric16(destination[2 * i + channel] + source[i]);
  }
  if (fade > 0) FadeSide(source + body, destination + 2 * body + channel);
}

void MixHit(const int16_t* source, int16_t* destination, int32_t frames, int32_t fade, int32_t speaker) {
  if (frames < kMinimumHitFrames) return;
  // Frames are whole 32-bit words in the drum ring (it and every step in it
  // start on a frame).
  auto* words = reinterpret_cast<DrumFrame*>(destination);
  if (speaker >= kBothFirst && speaker <= kBothLast) {
    const int32_t body = fade > 0 ? frames - 64 : frames;
    AddFrames<kToBoth>(source, words, body);
    if (fade > 0) FadeBoth(source + body, destination + 2 * body);
    return;
  }
  const int32_t channel = speaker <= kLeftLast ? 0 : 1;
  const int32_t body = fade > 0 ? frames - 32 : frames;
  if (channel == 0) AddFrames<kToLeft>(source, words, body);
  else AddFrames<kToRight>(source, words, body);
  if (fade > 0) FadeSide(source + body, destination + 2 * body + channel);
}

void RenderDrums(int32_t count, int32_t position) {
  EngineState& e = gEngine;
  DrumMachine& m = e.drums;
  const uint16_t* table = LoadShared(m.PatternTable);
  int16_t* ring = LoadShared(m.DrumRing);
  const int32_t ringBytes = LoadShared(m.DrumRingBytes);
  const int32_t stepBytes = e.grid.StepBytes;
  if (table == nullptr || ring == nullptr || ringBytes <= 0 || stepBytes <= 0 || count <= 0) return;
  // The block goes where the drum voice and the drum bus read this position.
  const int32_t offset = static_cast<int32_t>(((static_cast<int64_t>(position) % ringBytes) + ringBytes) % ringBytes);
  const uint8_t* blockEnd = e.buffers.DrumBlock + e.buffers.DrumBlockBytes;
  auto* dst = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(ring) + offset);
  if (e.buffers.DrumBlock == nullptr || reinterpret_cast<const uint8_t*>(dst) + count > blockEnd) return;
  std::memset(dst, 0, static_cast<size_t>(count));
  const auto* limit = reinterpret_cast<const int16_t*>(blockEnd);

  int64_t base = 0;
  const int32_t* sections = LoadShared(m.SectionList);
  if (sections != nullptr && m.SinglePattern == 0) {
    const int32_t index = ((LoadShared(m.SectionIndex) % kSectionEntries) + kSectionEntries) % kSectionEntries;
    const int32_t next = (index + 1) % kSectionEntries;
    int32_t nextStart = 0;
    if (!ReadSection(sections, next, &nextStart)) return;
    if (nextStart <= position && nextStart > 0) m.SectionIndex = next;
    const int32_t current = LoadShared(m.SectionIndex);
    int32_t start = 0;
    if (!ReadSection(sections, current, &start)) return;
    base = start;
    if (current > 0) m.StartBar = m.LoopLeft > 0 ? m.LoopLeft - 1 : 0;
  }
  const int64_t rel = static_cast<int64_t>(position) - base;
  // A section that starts after this block: nothing sounds yet.
  if (rel < 0) return;
  const int64_t bar = rel / ringBytes;
  const int32_t steps = count / stepBytes;
  const auto s0 = static_cast<int32_t>((rel / stepBytes) % 16);
  BarMasks masks;
  if (!ReadBarMasks(m, table, bar, &masks)) return;
  for (int d = 0; d < kDrumCount; ++d) RenderDrum(m.Drums[d], masks.cur[d], masks.win[d], dst, limit, steps, s0);
  m.LoopBar = LoadShared(m.NextLoopBar);
}

}  // namespace qpz
