#include "song_render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "output_file.h"
#include "play_file.h"
#include "song_clock.h"
#include "qpz32d5.h"
#include "song_load.h"
#include "song_session.h"

namespace qpz::tool {
namespace fs = std::filesystem;
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr size_t kExportPathMax = 1023;  // the engine keeps the export's name in 1024 bytes

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// Stops the transport first, so that the worker has appended its last
// region before the export's file is closed, then finishes the export.
void FinishExport() {
  AStop();
  AExport("", 0);
}



}  // namespace


std::string DoneMessage(const std::string& outPath, const RenderResult& r) {
  const auto counted = [](long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  return "done: " + outPath + " (" + FormatPlayTime(static_cast<int32_t>(BytesToMs(r.bytes))) + ", " +
         counted(static_cast<long long>(r.requests), "request") + ", " +
         counted(static_cast<long long>(r.clipped), "clipped sample") + ")" +
         (r.clipped > 0 ? ": lower some volumes" : "");
}

int64_t CountClipped(const std::string& wavPath) {
  std::ifstream in(wavPath, std::ios::binary);
  in.seekg(44);
  std::vector<char> block(1 << 16);
  int64_t clipped = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i + 1 < n; i += 2) {
      const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(block[i]) | (static_cast<uint8_t>(block[i + 1]) << 8));
      if (v >= 32767 || v <= -32767) ++clipped;
    }
  }
  return clipped;
}

RenderResult RenderSong(const std::string& songPath, const std::string& outPath) {
  // Ctrl-C from here on finishes the export and removes what was written.
  InstallStopHandler();
  const LoadedSong loaded = LoadAndPlanSong(songPath);
  // The export replaces its file: never one of the song's own files.
  RefuseOwnFile(loaded, songPath, outPath);
  // The mix goes into a temporary file beside the output, which replaces the
  // output only when it is complete.
  if (outPath.size() + kTempNameExtra > kExportPathMax) {
    throw std::runtime_error(outPath + ": the path is longer than the " +
                             std::to_string(kExportPathMax - kTempNameExtra) + " characters the engine takes");
  }
  OutputFile file(outPath);
  file.StopIfRequested();
  const std::string& part = file.temp();
  const int64_t length = loaded.plan.lengthBytes / kBytesPerFrame * kBytesPerFrame;
  RenderResult result;
  result.requests = loaded.plan.requestCount;
  {
    SongSession session(loaded.plan);
    AExport(part.c_str(), static_cast<int32_t>(length));
    if (FileSize(part) < 44) throw std::runtime_error(outPath + ": cannot create it");
    session.Start(length);
    ClockBar progress("rendering", BytesToMs(length));
    int64_t lastSize = -1, lastMs = -1;
    auto lastChange = SteadyClock::now();
    for (;;) {
      if (StopRequested()) {
        FinishExport();
        file.StopIfRequested();
      }
      const int32_t ms = session.Milliseconds();
      session.Feed(SongSession::BytesBehind(ms));
      progress.Show(ms);
      const int64_t size = FileSize(part);
      if (size >= 44 + length) break;
      if (size != lastSize || ms != lastMs) {
        lastSize = size;
        lastMs = ms;
        lastChange = SteadyClock::now();
      } else if (SteadyClock::now() - lastChange > kStallLimit) {
        FinishExport();
        throw std::runtime_error("the export stopped at " + FormatPlayTime(ms) + " of " +
                                 FormatPlayTime(BytesToMs(length)) + "; " + outPath + " was not written");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FinishExport();
    progress.Show(BytesToMs(length));
  }
  result.bytes = FileSize(part) - 44;
  if (result.bytes != length) {
    throw std::runtime_error(outPath + ": the export holds " + std::to_string(result.bytes) + " bytes instead of " +
                             std::to_string(length) + "; it was not written");
  }
  result.clipped = CountClipped(part);
  file.StopIfRequested();
  file.Commit();
  return result;
}

}  // namespace qpz::tool
