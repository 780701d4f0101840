// The drum machine's group of EngineState: 16 drum slots, the host's pattern
// and section tables, the loop and start bars, the level display and the
// D-values that sample preparation reads.
//
// Keywords write these fields on the host's thread; the renderer reads them
// on the worker (streaming pass and drum bus). A field that one thread
// writes while the other reads is Shared; the renderer sees a new value at
// its next block.
#pragma once
#include <cstdint>

#include "engine/shared.h"
#include "platform/files.h"
#include "platform/mapping.h"

namespace qpz {

constexpr int kDrumCount = 16;
constexpr int kDrumNameBytes = 220;
constexpr int kLevelRingEntries = 945;
constexpr int kSectionEntries = 100;
constexpr int kPatternRowWords = 17;  // 16 step masks and one word the renderer does not read
constexpr int32_t kPreviewRow = 1002;  // "DrumDoppel" plays this row once

// DrumSlot::state
constexpr int32_t kDrumIdle = 0;
constexpr int32_t kDrumSounding = 1;
constexpr int32_t kDrumCutNext = 2;  // sounding, cut with a fade at the next step

struct DrumSlot {
  char fileName[kDrumNameBytes] = {};
  plat::FileHandle file = plat::kNoFile;
  const int16_t* view = nullptr;  // the whole file, mono 16-bit from offset 0
  plat::MappingHandle mapping = plat::kNoMapping;
  int32_t size = 0;
  Shared<int32_t> state = kDrumIdle;  // "StartTakt" (host) marks what the renderer (worker) cuts
  int32_t loaded = 0;
  Shared<int32_t> speaker = 0;  // <= 120 left, 121..135 both, >= 136 right
  int32_t gain = 0;             // 16 fractional bits ("DrumVolume")
  int32_t reverse = 0;
  int32_t pitch = 0;
};

struct DrumMachine {
  DrumSlot Drums[kDrumCount];
  Shared<const uint16_t*> PatternTable = nullptr;  // host memory; rows of 17 words
  int32_t LevelRing[kLevelRingEntries] = {};
  int32_t LevelCleared = 0;
  int32_t LevelClock = 0;  // ms of the first level query; 0 = not yet
  Shared<const int32_t*> SectionList = nullptr;  // host memory; 100 stream positions
  Shared<int32_t> SectionIndex = 0;
  Shared<int32_t> LoopLeft = 0;
  Shared<int32_t> LoopPattern = 0;
  Shared<int32_t> StartBar = 0;
  Shared<int32_t> LoopBar = 0;
  Shared<int32_t> NextLoopBar = 0;
  Shared<int32_t> Preloaded = 0;
  Shared<int32_t> SinglePattern = 0;
  Shared<int16_t*> DrumRing = nullptr;  // DrumBlock + BeatBytes: one bar
  Shared<int32_t> DrumsLoaded = 0;
  Shared<int32_t> DrumRingBytes = 0;
  int32_t DCutOff = 0;
  int32_t DResonance = 0;
  int32_t DEchoTime = 0;
  int32_t DFeedback = 0;
  int32_t DDistortion = 0;
  Shared<int32_t> DVolume = 0;
  int32_t DFilterLed = 0;
  int32_t DEchoLed = 0;
  int32_t DDistortionLed = 0;
  char MetronomeName[kDrumNameBytes] = {};
};

}  // namespace qpz
