#include "song_play.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "command.h"
#include "sample_probe.h"
#include "song_clock.h"
#include "song_load.h"
#include "song_session.h"

namespace qpz::tool {
namespace {

volatile int gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

int64_t PlaySong(const std::string& songPath, volatile int* stop) {
  const LoadedSong loaded = LoadAndPlanSong(songPath);
  const int64_t length = loaded.plan.lengthBytes;
  SongSession session(loaded.plan);
  session.Start(length);
  ClockBar progress("playing", BytesToMs(length));
  int32_t lastMs = -1;
  auto lastChange = std::chrono::steady_clock::now();
  for (;;) {
    const int32_t ms = session.Milliseconds();
    session.Feed(SongSession::BytesBehind(ms));
    progress.Show(ms);
    if (ms >= BytesToMs(length) || *stop) return ms;
    if (ms != lastMs) {
      lastMs = ms;
      lastChange = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastChange > kStallLimit) {
      throw std::runtime_error("the play clock stands still at " + ClockText(ms) +
                               ": the sound device does not play (see QPZ_AUDIO)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool LooksLikeSong(const std::string& path) {
  const SampleProbe p = ProbeSample(path);
  if (p.kind != SampleProbe::kNeedsConversion || p.reason != "not a WAV file") return false;
  // Songs are text: no zero bytes at the start.
  std::ifstream in(path, std::ios::binary);
  char head[512];
  in.read(head, sizeof head);
  return std::find(head, head + in.gcount(), '\0') == head + in.gcount();
}

int PlaySongCommand(const std::string& path) {
  gInterrupted = 0;
  auto previous = std::signal(SIGINT, OnInterrupt);
  try {
    const int64_t ms = PlaySong(path, &gInterrupted);
    std::signal(SIGINT, previous);
    std::fprintf(stderr, gInterrupted ? "qpz: stopped at %s\n" : "qpz: played %s\n", ClockText(ms).c_str());
    return kExitOk;
  } catch (const std::exception& e) {
    std::signal(SIGINT, previous);
    return Failure(e.what());
  }
}

}  // namespace qpz::tool
