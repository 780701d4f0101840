// Exports of the engine context, the temporary files and their families.
#include "api/barrier.h"
#include "engine/lifecycle.h"
#include "engine/temp_files.h"
#include "effects/drum_machine.h"
#include "host/bitmaps.h"
#include "output/capture.h"
#include "output/engine_link.h"
#include "output/sample_player.h"
#include "output/voices.h"
#include "record/recording.h"

using namespace qpz;
using qpz::api::Barrier;
using qpz::api::Guard;

namespace {
// The subsystems' own steps of AInit and AEnd.
const EngineParts kEngineParts = {EngineOutputLink,  ZeroVoiceTable,    InitVoiceTable,    CloseAllVoices,
                                  ResetSamplePlayer, ClearCaptureFile,  ReleaseDrumFiles,
                                  CloseSamplePlayer, CloseAllBitmaps,   SilenceAllVoices,
                                  EndRecording};
}  // namespace

extern "C" {

// The constant kEngineParts table goes in together with the window, so EngineInit receives the
// output, capture, bitmap and recording steps from here. AEnd is given the same table, so an entry
// swapped there changes for both calls.
QPZ_API(int32_t) AInit(intptr_t window) {
  return Guard([&] { return EngineInit(window, kEngineParts); });
}
QPZ_API(int32_t) AEnd(void) {
  return Guard([] { return EngineEnd(kEngineParts); });
}
// No part table is passed here, unlike in AEnd, so EngineExit is not handed the subsystems'
// closing steps.
QPZ_API(int32_t) AExit(void) {
  return Barrier(1, [] { return EngineExit(); });
}
QPZ_API(int32_t) ATyp(int32_t code) {
  return Barrier(1, [&] { return SetEngineType(code); });
}
// Stores the handle straight into the shared engine configuration, outside Barrier. A later call
// replaces the earlier window, a zero handle included, and the answer is 1 either way.
QPZ_API(int32_t) AFenster(intptr_t window) {
  gEngine.config.HostWindow = window;
  return 1;
}
QPZ_API(int32_t) AMemory(void) {
  return Barrier(0, [] { return TotalMemory(); });
}
QPZ_API(int32_t) ANummer(void) { return kLibraryNumber; }
// A fixed answer that reads no engine state, so it is the same before AInit and after AEnd.
QPZ_API(int32_t) ATimer(void) { return 1; }
QPZ_API(int32_t) Fade(void) { return 1; }
QPZ_API(int32_t) ATest(int32_t, int32_t) { return 1; }
QPZ_API(int32_t) Debimem(const char* label) {
  return Barrier(1, [&] { return AppendMemoLine(label); });
}

QPZ_API(int32_t) ASetPfad(const char* directory) {
  return Barrier(0, [&] { return SetUserTempDir(directory); });
}
QPZ_API(int32_t) AGetFree(int32_t drive) {
  return Barrier(0, [&] { return FreeMiB(drive); });
}
QPZ_API(int32_t) AGetString(char* buffer, int32_t kind) {
  return Barrier(0, [&] { return CopyTempName(buffer, kind); });
}

}  // extern "C"
