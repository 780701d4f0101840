// Engine start-up and tear-down, the configuration calls and the small
// exports of the engine context.
#pragma once
#include <cstdint>

#include "engine/output_link.h"

namespace qpz {

// The steps of the subsystems above the engine that AInit and AEnd run at
// their places: the boundary passes them in, so that the engine depends on
// none of those subsystems. A null step is skipped.
struct EngineParts {
  const OutputLink* (*outputLink)() = nullptr;  // AInit, first: the engine's calls into the output
  void (*zeroVoiceTable)() = nullptr;     // AInit: the voice table zeroed (its voices released first)
  void (*initVoiceTable)() = nullptr;     // AInit, before the worker starts: the voices' formats
  int32_t (*closeAllVoices)() = nullptr;  // a second AInit and AEnd: every voice and the device
  void (*resetSamplePlayer)() = nullptr;    // AInit: the player's fields and its output hooks
  void (*clearCapture)() = nullptr;         // AInit: no capture file named
  void (*releaseDrumFiles)() = nullptr;     // a second AInit and AEnd: the drum files still mapped
  void (*closeSamplePlayer)() = nullptr;    // AEnd: the sample still mapped
  int32_t (*closeHostObjects)() = nullptr;  // AEnd, with the work buffers: the host layer's bitmaps
  int32_t (*silenceAllVoices)() = nullptr;  // the unload from the loader's lock, in place of closeAllVoices
  void (*endRecording)() = nullptr;         // AEnd, first: a take still running is stopped
};

int32_t EngineInit(intptr_t window, const EngineParts& parts);  // AInit
int32_t EngineEnd(const EngineParts& parts);                    // AEnd
int32_t EngineExit();                 // AExit
int32_t SetEngineType(int32_t code);  // ATyp
int32_t TotalMemory();                // AMemory
int32_t AppendMemoLine(const char* label);  // Debimem
// Resets the tempo grid from ProfileCode (ATyp with a code below 100).
void ResetTempoGrid();
// The pitch shifter's window (GaussWindow), filled at its first use after
// AInit; null without the engine's tables.
const int32_t* GaussWindowTable();

constexpr int32_t kLibraryNumber = 0x51503235;  // ANummer: "QP25"

}  // namespace qpz
