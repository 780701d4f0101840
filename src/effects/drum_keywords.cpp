// RDrum: the keyword table of the drum machine, the step grid of its swing,
// the level of its voices, and the level display.
#include "effects/drum_keywords.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "effects/drum_machine.h"
#include "engine/engine_state.h"
#include "formats/byte_fields.h"
#include "output/voice_sync.h"
#include "output/voices.h"
#include "platform/guarded_copy.h"
#include "platform/system.h"

namespace qpz {
namespace {

constexpr int32_t kFirstDrumFileVoice = 10;
constexpr int32_t kLastDrumFileVoice = 25;
// One byte short of the field, so the zero that CopyMetronomeName's memset leaves at the end stays
// as the terminator.
constexpr int32_t kMetronomeChars = kDrumNameBytes - 1;

DrumMachine& Drums() { return gEngine.drums; }

int32_t Saturate32(double v) {
  // The negated comparison also catches NaN, which becomes 0. Both limits are tested before the
  // cast because converting an out-of-range double to an integer is undefined.
  if (!(v < 2147483647.0)) return v != v ? 0 : std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Milliseconds since the level clock started, 64-bit; a clock that went
// back (or a first query) starts it again and gives -1.
int64_t LevelElapsed(uint32_t now) {
  DrumMachine& m = Drums();
  // Unsigned subtraction survives the wrap of the millisecond counter: from 0xFFFFFFF0 to 0x10
  // gives 32. A difference above the signed maximum is taken as a step back.
  const uint32_t elapsed = now - static_cast<uint32_t>(m.LevelClock);
  if (m.LevelClock == 0 || elapsed > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    m.LevelClock = static_cast<int32_t>(now);
    m.LevelCleared = 0;
    return -1;
  }
  return elapsed;
}

// 441/800 of a slot per millisecond, which is 44.1 frames divided by 80. The integer divisions run
// left to right and round down: 1000 ms gives 1750, then 110250 / 200 = 551.
int64_t SlotOf(int64_t elapsedMs) { return elapsedMs * 7 / 4 * 63 / 200; }

int32_t RingIndex(int64_t slot) {
  // The remainder of a negative slot is negative in C++; adding the ring length and reducing again
  // maps slot -1 to the last entry.
  return static_cast<int32_t>(((slot % kLevelRingEntries) + kLevelRingEntries) % kLevelRingEntries);
}

int32_t LevelDisplay() {
  // The update comes first: it starts the clock on a first query and clears passed entries before
  // one is read.
  UpdateLevelRing();
  const int64_t slot = LevelTimeSlot();
  return Drums().LevelRing[RingIndex(slot < 0 ? 0 : slot)];
}

// "DSwing": the step grid straight or swung, for the profiles that swing.
void SetSwing(int32_t value) {
  TempoGrid& g = gEngine.grid;
  // The straight 4725-frame grid is written before the profile is looked at, so a profile without
  // swing returns with these values and not those of an earlier call.
  g.StepFrames = g.ShortStepFrames = 4725;
  g.SwingFrames = 0;
  g.StepValues = 9450;
  g.SwingValues = 0;
  const int16_t profile = gEngine.config.ProfileCode;
  int32_t step = 0, shortStep = 0, swing = 0;
  // In each swinging profile the short step and the swing add up to the full step: 4310 + 3040 =
  // 7350, and 3104 + 2188 = 5292.
  if (profile == 10 || profile == 80) {
    step = 7350, shortStep = 4310, swing = 3040;
  } else if (profile == 40) {
    step = 5292, shortStep = 3104, swing = 2188;
  } else {
    return;
  }
  g.StepFrames = step;
  // Values count single 16-bit samples, two to a stereo frame.
  g.StepValues = 2 * step;
  if (value == 0) {
    g.ShortStepFrames = step;
    if (profile == 40) {
      // Four bytes a frame: a step of 5292 frames is 21168 bytes, a beat is four steps and a bar
      // sixteen, 338688 bytes.
      g.StepBytes = 4 * step;
      g.BeatBytes = 16 * step;
      g.HalfBarBytes = 32 * step;
      g.BarBytes = 64 * step;
    }
  } else {
    // RenderDrum starts a hit on an odd step SwingValues late and gives it only the short step's
    // frames, so it ends where the next step begins.
    g.ShortStepFrames = shortStep;
    g.SwingFrames = swing;
    g.SwingValues = 2 * swing;
  }
}

// "DVolume": the attenuation of the drum voices in hundredths of a decibel.
int32_t DrumAttenuation(int64_t value) {
  int64_t a = 0;
  if (value < 500) {
    a = -10000;
  } else if (value < 16384) {
    // A quadratic curve up to the middle of the range: 8192 gives x = 2, then 450 + 7600 - 10000 =
    // -1950. Near 16384 it reaches about -600, where the linear part takes over.
    const double x = static_cast<double>(value) * 4 / 16384;
    a = static_cast<int64_t>(x * x / 16 * 1800 + 7600) - 10000;
  } else {
    a = (value - 16384) * 600 / 16384 - 600;
    // The rounded-down division leaves 32767 at -1; the last few steps snap to 0 so that the top
    // of the range is full level.
    if (a > -8) a = 0;
  }
  return static_cast<int32_t>(a < -10000 ? -10000 : a > 0 ? 0 : a);
}

void SetDrumLevel(intptr_t value) {
  // DVolume keeps the host's value, not the attenuation: DrumStart hands its address to the drum
  // bus as the volume.
  Drums().DVolume = SaturateToInt32(static_cast<int64_t>(value));
  const int32_t a = DrumAttenuation(value);
  SetVoiceVolume(kDrumVoice, a);
  SetVoiceVolume(kClickVoice, a);
  for (int32_t slot = kFirstDrumFileVoice; slot <= kLastDrumFileVoice; ++slot) SetVoiceVolume(slot, a);
}

int32_t DrumGain(intptr_t value) {
  double g = static_cast<double>(value) / 32767 * 1.25;
  // Gains above 1 are cubed, then scaled so that 65536 stands for 1: 32767 gives 1.25, cubed
  // 1.953125, stored as 128000.
  if (g > 1) g = g * g * g;
  return Saturate32(g * 65536);
}

void CopyMetronomeName(intptr_t address) {
  char* name = Drums().MetronomeName;
  // Clearing first means a null address leaves an empty name, and a read that fails midway keeps
  // just the characters copied so far.
  std::memset(name, 0, kDrumNameBytes);
  const auto* text = reinterpret_cast<const char*>(address);
  if (text == nullptr) return;
  // Host memory: a byte at a time through the guarded copy, up to the
  // terminator or the field's room.
  for (int i = 0; i < kMetronomeChars; ++i) {
    char c = 0;
    if (plat::GuardedCopy(&c, text + i, 1) != 1 || c == '\0') break;
    name[i] = c;
  }
}

// The three starts differ in the preview switch and the preload.
void StartDrums(int32_t single, int32_t preloaded) {
  if (!EngineReady()) return;
  FollowArrangementRate(kClickVoice);
  // Both flags must be set before DrumStart, which renders the first steps according to
  // SinglePattern and decides by Preloaded whether the voice plays at once.
  Drums().SinglePattern = single;
  Drums().Preloaded = preloaded;
  DrumStart();
}

using KeywordAction = int32_t (*)(intptr_t value, DrumSlot* drum);

struct Keyword {
  const char* name;
  KeywordAction action;
  // An action whose entry says false is called with a null drum and must not use it.
  bool needsDrum;  // refers to Drums[index]
};

int32_t Store(Shared<int32_t>& field, intptr_t value) {
  field = SaturateToInt32(static_cast<int64_t>(value));
  return 1;
}
int32_t Store(int32_t& field, intptr_t value) {
  field = SaturateToInt32(static_cast<int64_t>(value));
  return 1;
}

// The first match wins. ADrum and LDrum store the host's address without copying the table, so
// RenderDrums reads the host's memory while the drums run.
const Keyword kKeywords[] = {
    {"ADrum", [](intptr_t v, DrumSlot*) { Drums().PatternTable = reinterpret_cast<const uint16_t*>(v); return 1; }, false},
    {"LDrum", [](intptr_t v, DrumSlot*) { Drums().SectionList = reinterpret_cast<const int32_t*>(v); return 1; }, false},
    {"Loop", [](intptr_t v, DrumSlot*) { return Store(Drums().LoopPattern, v); }, false},
    {"AnfangsTakt", [](intptr_t v, DrumSlot*) { return Store(Drums().StartBar, v); }, false},
    {"LoopLinks", [](intptr_t v, DrumSlot*) { return Store(Drums().LoopLeft, v); }, false},
    {"StartTakt",
     [](intptr_t v, DrumSlot*) {
       Store(Drums().NextLoopBar, v);
       // RenderDrums takes over NextLoopBar at the end of a block. A drum still sounding is marked
       // so that its next rendered step fades out and leaves it idle.
       for (DrumSlot& d : Drums().Drums) {
         if (d.state == kDrumSounding) d.state = kDrumCutNext;
       }
       return 1;
     },
     false},
    {"GetAnzeige", [](intptr_t, DrumSlot*) { return LevelDisplay(); }, false},
    {"LautSprecher", [](intptr_t v, DrumSlot* d) { return Store(d->speaker, v); }, true},
    {"DrumVolume", [](intptr_t v, DrumSlot* d) { d->gain = DrumGain(v); return 1; }, true},
    {"Reverse", [](intptr_t v, DrumSlot* d) { return Store(d->reverse, v); }, true},
    {"DrumPitch", [](intptr_t v, DrumSlot* d) { return Store(d->pitch, v); }, true},
    {"DCutOff", [](intptr_t v, DrumSlot*) { return Store(Drums().DCutOff, v); }, false},
    {"DResonance", [](intptr_t v, DrumSlot*) { return Store(Drums().DResonance, v); }, false},
    {"DEchoTime", [](intptr_t v, DrumSlot*) { return Store(Drums().DEchoTime, v); }, false},
    {"DFeedback", [](intptr_t v, DrumSlot*) { return Store(Drums().DFeedback, v); }, false},
    {"DDistortion", [](intptr_t v, DrumSlot*) { return Store(Drums().DDistortion, v); }, false},
    {"DSwing", [](intptr_t v, DrumSlot*) { SetSwing(v != 0 ? 1 : 0); return 1; }, false},
    {"DVolume", [](intptr_t v, DrumSlot*) { SetDrumLevel(v); return 1; }, false},
    {"DFilterLed", [](intptr_t v, DrumSlot*) { return Store(Drums().DFilterLed, v); }, false},
    {"DEchoLed", [](intptr_t v, DrumSlot*) { return Store(Drums().DEchoLed, v); }, false},
    {"DDistortionLed", [](intptr_t v, DrumSlot*) { return Store(Drums().DDistortionLed, v); }, false},
    {"GetTakt", [](intptr_t, DrumSlot*) { return LoadShared(Drums().LoopBar); }, false},
    {"DrumDoppel", [](intptr_t, DrumSlot*) { StartDrums(1, 0); return 1; }, false},
    {"DrumPlayStart", [](intptr_t, DrumSlot*) { StartDrums(0, 0); return 1; }, false},
    {"DrumPreload", [](intptr_t, DrumSlot*) { StartDrums(0, 1); return 1; }, false},
    {"DrumPlayStop",
     [](intptr_t, DrumSlot*) {
       DrumStop();
       // Reset even when DrumStop returns early because the locks are not ready.
       Drums().Preloaded = 0;
       Drums().SinglePattern = 0;
       return 1;
     },
     false},
    {"Metronom", [](intptr_t v, DrumSlot*) { CopyMetronomeName(v); return 1; }, false},
    {"MetroStart",
     [](intptr_t, DrumSlot*) {
       if (!EngineReady()) return 1;
       FollowArrangementRate(kClickVoice);
       // The drum voice is the master, so no click starts while that voice does not exist.
       StartClick(kDrumVoice);
       return 1;
     },
     false},
    {"MetroStop", [](intptr_t, DrumSlot*) { StopClick(); return 1; }, false},
    {"DrumPan", [](intptr_t v, DrumSlot*) { SetVoicePan(kDrumVoice, MapPan(SaturateToInt32(static_cast<int64_t>(v)))); return 1; }, false},
};

bool SameWord(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const auto x = static_cast<unsigned char>(*a);
    const auto y = static_cast<unsigned char>(*b);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  // Equal only when both words ended together, so "Drum" does not match "DrumPan".
  return *a == *b;
}

}  // namespace

int64_t LevelTimeSlot() {
  const DrumMachine& m = Drums();
  if (m.LevelClock == 0) return -1;
  return SlotOf(plat::TimeGetTime() - static_cast<uint32_t>(m.LevelClock));
}

void UpdateLevelRing() {
  DrumMachine& m = Drums();
  const int64_t elapsed = LevelElapsed(plat::TimeGetTime());
  if (elapsed < 0) return;
  // The current slot and the one before it are kept. With LevelCleared at 10 and the clock in slot
  // 15, k is 14 and entries 10 to 13 are cleared.
  const int64_t k = SlotOf(elapsed) - 1;
  int64_t c = k - m.LevelCleared;
  int32_t at = RingIndex(m.LevelCleared);
  m.LevelCleared = static_cast<int32_t>(k);
  // After a long pause one pass over the ring clears everything; more would repeat entries.
  if (c > kLevelRingEntries) c = kLevelRingEntries;
  for (; c > 0; --c) {
    m.LevelRing[at] = 0;
    if (++at == kLevelRingEntries) at = 0;
  }
}

void RaiseLevel(int64_t slot, int32_t peak) {
  int32_t& entry = Drums().LevelRing[RingIndex(slot)];
  if (peak > entry) entry = peak;
}

int32_t DrumKeyword(const char* keyword, intptr_t value, int32_t index) {
  if (keyword == nullptr) return 1;
  for (const Keyword& k : kKeywords) {
    if (!SameWord(keyword, k.name)) continue;
    DrumSlot* drum = nullptr;
    if (k.needsDrum) {
      // Checked just for entries that need a drum; the other keywords accept any index.
      if (index < 0 || index >= kDrumCount) return 0;
      drum = &Drums().Drums[index];
    }
    return k.action(value, drum);
  }
  return 1;
}

}  // namespace qpz
