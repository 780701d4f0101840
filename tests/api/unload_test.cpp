// Unloading the shared library while the engine is ready: the library stops
// its worker before its code goes, and a process that exits without AEnd
// leaves no temporary files behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qpz32d5.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

// The exports' calling convention (__stdcall on 32-bit Windows: the callee
// pops its arguments).
using InitFn = int32_t(QPZ_CALL*)(intptr_t);
using NameFn = int32_t(QPZ_CALL*)(char*, int32_t);

struct Library {
  void* handle;
  InitFn init;
  NameFn name;
};

// Loads the built library; exits the (child) process with 3 when it cannot.
Library Load() {
  Library lib{qpz::test::OpenLibrary(QPZ_LIBRARY_PATH), nullptr, nullptr};
  if (lib.handle == nullptr) std::_Exit(3);
  lib.init = reinterpret_cast<InitFn>(qpz::test::LibrarySymbol(lib.handle, "AInit"));
  lib.name = reinterpret_cast<NameFn>(qpz::test::LibrarySymbol(lib.handle, "AGetString"));
  if (lib.init == nullptr || lib.name == nullptr) std::_Exit(3);
  return lib;
}

std::string PrivateFolder(const std::string& tmp) { return qpz::test::EnginePrivateFolder(tmp); }

class Unload : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death tests' children re-run this and share the folder.
    dir_ = qpz::test::TempDir("unload");
  }
  std::string dir_;
};

// The worker would wake within 10 ms in code that is no longer mapped.
TEST_F(Unload, DlcloseAfterInitWithoutEndStopsTheWorker) {
  EXPECT_EXIT(
      {
        for (int round = 0; round < 3; ++round) {
          Library lib = Load();
          if ((lib.init(0) & 0x01) != 0) std::_Exit(4);
          qpz::test::CloseLibrary(lib.handle);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// An unload during an export ends it as AEnd does: the writer thread writes
// what it still holds, and the file states exactly the audio it has.
TEST_F(Unload, DlcloseDuringAnExportLeavesAWholeFile) {
  const std::string tone = dir_ + "tone.wav";
  const std::string out = dir_ + "export.wav";
  qpz::test::WriteWav(tone, 44100, 1, 16, std::vector<int16_t>(44100 * 30, 1500));
  EXPECT_EXIT(
      {
        Library lib = Load();
        using PlayFn = int32_t(QPZ_CALL*)(const char*, int32_t, int32_t, int32_t, int32_t, int32_t);
        using ExportFn = int32_t(QPZ_CALL*)(const char*, int32_t);
        using Int1Fn = int32_t(QPZ_CALL*)(int32_t);
        using ParamFn = int32_t(QPZ_CALL*)(int32_t, int32_t);
        auto play = reinterpret_cast<PlayFn>(qpz::test::LibrarySymbol(lib.handle, "PPlay"));
        auto exportFn = reinterpret_cast<ExportFn>(qpz::test::LibrarySymbol(lib.handle, "AExport"));
        auto start = reinterpret_cast<Int1Fn>(qpz::test::LibrarySymbol(lib.handle, "AStart"));
        auto param = reinterpret_cast<ParamFn>(qpz::test::LibrarySymbol(lib.handle, "RWaveParam"));
        if (play == nullptr || exportFn == nullptr || start == nullptr || param == nullptr) std::_Exit(3);
        if ((lib.init(0) & 0x01) != 0) std::_Exit(4);
        const int32_t length = 30 * 176400;
        play(tone.c_str(), 0, 0, 0, 0, 256);
        exportFn(out.c_str(), length);
        start(length);
        param(50, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        qpz::test::CloseLibrary(lib.handle);
        const std::vector<uint8_t> b = qpz::test::ReadBytes(out);
        const bool whole = b.size() >= 44 && qpz::test::Le32(b, 40) == b.size() - 44 && (b.size() - 44) % 4 == 0;
        std::_Exit(whole ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Unload, ExitWithoutEndDeletesTheTemporaryFiles) {
  const std::string take = PrivateFolder(dir_) + "qpz32pa.tmp";
  EXPECT_EXIT(
      {
        qpz::test::SetTempBase(dir_);
        qpz::test::UnsetEnv("XDG_RUNTIME_DIR");
        Library lib = Load();
        if ((lib.init(0) & 0x01) != 0) std::_Exit(4);
        char name[220] = {};
        lib.name(name, 0);
        if (take != name || !std::filesystem::exists(take)) std::_Exit(5);
        std::exit(0);  // a host that ends without AEnd
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(take));
}

}  // namespace
