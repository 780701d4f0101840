#include "song_play.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "command.h"
#include "play_file.h"
#include "qpz32d5.h"
#include "sample_probe.h"
#include "song_clock.h"
#include "song_load.h"
#include "song_session.h"

namespace qpz::tool {
namespace {

// Plays until the plan ends or a stop is requested; returns the ms played.
int32_t PlayUntilEnd(const SongPlan& plan) {
  const int64_t length = plan.lengthBytes;
  SongSession session(plan);
  session.Start(length);
  bool metronome = false;  // the click starts once the output plays
  ClockBar progress("playing", BytesToMs(length));
  int32_t lastMs = -1;
  auto lastChange = std::chrono::steady_clock::now();
  for (;;) {
    const int32_t ms = session.Milliseconds();
    session.Feed(SongSession::BytesBehind(ms));
    StartMetronome(plan.drums, ms, &metronome);
    progress.Show(ms);
    // The output starts once the first seconds are mixed; the status word
    // tells when it could not.
    if ((session.Status() & QPZ_STATUS_OUTPUT_FAILED) != 0) {
      throw std::runtime_error("no sound output: the sound device could not be opened (see QPZ_AUDIO)");
    }
    if (ms >= BytesToMs(length) || StopRequested()) return std::min<int32_t>(ms, BytesToMs(length));
    if (ms != lastMs) {
      lastMs = ms;
      lastChange = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastChange > kStallLimit) {
      throw std::runtime_error("the play clock stands still at " + FormatPlayTime(ms) +
                               ": the sound device does not play (see QPZ_AUDIO)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

bool LooksLikeSong(const std::string& path) {
  // An empty file is a song only by its name.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0) {
    return std::filesystem::path(path).extension() == ".song";
  }
  const SampleProbe p = ProbeSample(path);
  if (p.kind != SampleProbe::kNeedsConversion || p.reason != "not a WAV file") return false;
  // Songs are text: no control characters but tabs and line ends.
  std::ifstream in(path, std::ios::binary);
  char head[512];
  in.read(head, sizeof head);
  return std::none_of(head, head + in.gcount(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
  });
}

int PlaySongCommand(const std::string& path, const PartOptions& part) {
  try {
    const LoadedSong loaded = LoadAndPlanSong(path);
    SongPlan plan = ChosenPart(loaded, part, 0);
    if (NeedsLeadIn(plan)) {
      Note("qpz: a track starts more samples in the first 6 s than the engine queues before it plays; the part starts "
           "after 6 s of silence");
      ShiftPlan(plan, kStartWindowBytes);
    }
    // A WAV sound output replaces its file.
    const std::string heard = WavOutputPath();
    if (!heard.empty()) RefuseOwnFile(loaded, path, heard);
    InstallStopHandler();
    const int32_t ms = PlayUntilEnd(plan);
    std::fprintf(stderr, StopRequested() ? "qpz: stopped at %s\n" : "qpz: played %s\n", FormatPlayTime(ms).c_str());
    return kExitOk;
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
}

}  // namespace qpz::tool
