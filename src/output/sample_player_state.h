// The single-sample player's group of EngineState: the prepared sample
// mapped from RecordNameB, the dry ring the pitch shifter writes and the wet
// ring the effect chain writes for voice 4, and the host's modes.
#pragma once
#include <cstdint>

#include "engine/shared.h"
#include "output/pitch_shifter.h"

namespace qpz {

constexpr int32_t kMatrixMarkerValue = 7654;

struct SamplePlayer {
  Shared<int32_t> Loaded = 0;
  intptr_t SampleFile = -1;
  intptr_t SampleMapping = 0;
  int16_t* SampleView = nullptr;
  int64_t ViewBytes = 0;  // the mapped size: nothing is read or written past it
  int32_t SampleBytes = 0;
  // Bytes of the sample consumed so far (SampleRead - SampleView); it grows
  // by every produced sample, also past the sample's end while it loops.
  int64_t SampleRead = 0;
  int16_t* DryRing = nullptr;
  int32_t DryLength = 0;
  int16_t* DryWrite = nullptr;
  int16_t* WetRing = nullptr;
  int32_t WetLength = 0;
  int16_t* WetWrite = nullptr;
  Shared<int32_t> SamplePeak = 0;
  Shared<int32_t> LoopMode = 1;
  Shared<int32_t> StretchMode = 0;
  Shared<int32_t> KonvertMode = 0;
  Shared<int32_t> MatrixMarker = 0;
  Shared<int32_t> MatrixLength = 0;
  Shared<int32_t> RenderRequest = 0;
  int32_t VoiceStarted = 0;  // 1 once voice 4 plays this sample (not after a render)
  PitchShifter Shifter;
};

}  // namespace qpz
