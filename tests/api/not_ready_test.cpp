// What every export returns while the engine is not ready, as the header
// documents it: in a fresh process the library has never been initialised.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qpz32d5.h"

namespace {

// The export list as the header documents it, called before any AInit.
// Exports that open devices or wait (DStart, AStart, AStop, the facade, the
// device probe) are left to their own tests.
struct Case {
  const char* call;
  int64_t (*run)();
  int64_t expected;
};

const int16_t kNamed = 99;
char gName[220];
int16_t gColumns[4];

const Case kCases[] = {
    {"AEnd", [] { return int64_t{AEnd()}; }, 0},
    {"AExit", [] { return int64_t{AExit()}; }, 1},
    {"APos", [] { return int64_t{APos(5)}; }, 1},
    {"AGetTime", [] { return int64_t{AGetTime(1)}; }, 0},
    {"RTimer", [] { return int64_t{RTimer()}; }, 0},
    {"APlay", [] { return int64_t{APlay(0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&kNamed), "x.wav", 0, 0, 0, 0, 256)}; }, 0},
    {"PPlay", [] { return int64_t{PPlay("x.wav", 0, 0, 0, 0, 256)}; }, 0},
    {"AMitte", [] { return int64_t{AMitte(0, 128)}; }, 1},
    {"AMitte out of range", [] { return int64_t{AMitte(49, 128)}; }, 0},
    {"AGetString", [] { return int64_t{AGetString(gName, 0)}; }, 0},
    {"AExport", [] { return int64_t{AExport("qpz-not-ready.wav", 1000)}; }, 0},
    {"ABilder", [] { return int64_t{ABilder(0, 0, 0, 0, 0, 0, 0)}; }, 0},
    {"DCloseAll without a device", [] { return int64_t{DCloseAll()}; }, 1},
    {"ADSoff", [] { return int64_t{ADSoff()}; }, 1},
    {"ASetFader", [] { return int64_t{ASetFader(0, 100)}; }, 1},
    {"ASetPitch", [] { return int64_t{ASetPitch(6300)}; }, 1},
    {"DGetZeit", [] { return int64_t{DGetZeit(1)}; }, 0},
    {"RWavePause1", [] { return int64_t{RWavePause1()}; }, 1},
    {"RWavePause2", [] { return int64_t{RWavePause2()}; }, 1},
    {"DPlayUpdate", [] { return int64_t{DPlayUpdate()}; }, 0},
    {"RWaveLaden", [] { return int64_t{RWaveLaden("x.wav", 0, 0, 0, 0)}; }, 0},
    {"RWaveStop", [] { return int64_t{RWaveStop()}; }, 0},
    {"RWaveParam", [] { return int64_t{RWaveParam(50, 1)}; }, 0},
    {"RGetParam", [] { return int64_t{RGetParam(0)}; }, 0},
    {"RWaveGetTime", [] { return int64_t{RWaveGetTime()}; }, 0},
    {"RWaveTransfer", [] { return int64_t{RWaveTransfer(0)}; }, 0},
    {"RWavePlay", [] { return int64_t{RWavePlay()}; }, 0},
    {"RWaveSave", [] { return int64_t{RWaveSave()}; }, 1},
    {"RWaveGetInfo", [] { return int64_t{RWaveGetInfo(0)}; }, 0},
    {"RWavToTemp", [] { return int64_t{RWavToTemp("x.wav", "y.raw", 0, 0, 0, 0, 0)}; }, 0},
    {"DPlayFile", [] { return int64_t{DPlayFile("x.wav", 0, 2)}; }, 0},
    {"DPlayFileCheck", [] { return int64_t{DPlayFileCheck(2)}; }, 0},
    {"DPlayFileClose without a device", [] { return int64_t{DPlayFileClose(2)}; }, 1},
    {"REffekt GetPlayBuffer", [] { return int64_t{REffekt("GetPlayBuffer", 0)}; }, 0},
    {"REffekt PlayStart", [] { return int64_t{REffekt("PlayStart", 0)}; }, 1},
    {"RDrum DrumPlayStart", [] { return int64_t{RDrum("DrumPlayStart", 0, 0)}; }, 1},
    {"RDrum DrumPlayStop", [] { return int64_t{RDrum("DrumPlayStop", 0, 0)}; }, 1},
    {"ARecInit", [] { return int64_t{ARecInit(0)}; }, 0},
    {"ARecStart", [] { return int64_t{ARecStart()}; }, 0},
    {"ARecTimer", [] { return int64_t{ARecTimer()}; }, 0},
    {"ARecStop", [] { return int64_t{ARecStop()}; }, 0},
    {"ARecPlay", [] { return int64_t{ARecPlay()}; }, 0},
    {"RGetName", [] { return int64_t{RGetName(0, 0)}; }, 1},
    {"AWelle of a missing file", [] { return int64_t{AWelle("qpz-no-such-file", 2, gColumns)}; }, 1},
    {"AWaveDauer of a missing file", [] { return int64_t{AWaveDauer("qpz-no-such-file")}; }, 0},
    {"Stretcher of a missing file", [] { return int64_t{Stretcher("qpz-no-such-file", "qpz-out.wav", 1.0f, "")}; }, -1},
};

// Each call runs in a fresh child, so no earlier call made the engine ready
// and each sees the state the header describes.
TEST(NotReady, EveryExportReturnsWhatTheHeaderSays) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : kCases) {
    EXPECT_EXIT(
        {
          const int64_t got = c.run();
          std::_Exit(got == c.expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.call << " should return " << c.expected;
  }
}

}  // namespace
