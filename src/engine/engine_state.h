// EngineState: the one process-wide engine record, made of one group per
// owning subsystem.
#pragma once
#include <cstdint>

#include "engine/shared.h"

#include "engine/core_state.h"
#include "engine/export_state.h"
#include "engine/temp_state.h"
#include "engine/track_state.h"
#include "engine/transport_state.h"
#include "effects/effect_state.h"
#include "effects/drum_state.h"
#include "output/preparation_state.h"
#include "output/sample_player_state.h"
#include "output/sound_state.h"
#include "record/record_state.h"

namespace qpz {

struct EngineState {
  EngineConfig config;
  TempoGrid grid;
  EngineSizes sizes;
  WorkBuffers buffers;
  LookupTables tables;
  Shared<int32_t> ReadyMark = 0;
  Shared<int16_t> StatusWord = 0;
  Shared<int16_t> CaptureMode = 0;  // 0 normal, 1 mix export, 2 mono header being written
  WorkerGroup worker;
  HostParams params;
  Transport transport;
  TrackTable tracks;
  TempNames temp;
  ExportState exporting;
  SoundOutput sound;
  EffectsGroup effects;
  DrumMachine drums;
  RecordState record;
  SamplePlayer player;
  PreparationState preparation;
};

// The single instance, defined in engine_state.cpp; the subsystems share their state through it.
extern EngineState gEngine;

// Any value but kReadyMarkValue, the initial 0 included, counts as not ready.
inline bool EngineReady() { return gEngine.ReadyMark == kReadyMarkValue; }
inline int32_t Status() { return static_cast<int32_t>(gEngine.StatusWord); }
// One fetch_or instead of a load and a store, so bits that another thread changes meanwhile are
// not lost.
inline void SetStatusBits(int16_t bits) { gEngine.StatusWord.fetch_or(bits); }
// The complement is computed as int, hence the cast back: clearing 4 from a word of 5 leaves 1.
inline void ClearStatusBits(int16_t bits) { gEngine.StatusWord.fetch_and(static_cast<int16_t>(~bits)); }

}  // namespace qpz
