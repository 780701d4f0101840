#include "play_file.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "command.h"
#include "progress_bar.h"
#include "qpz32d5.h"
#include "sample_probe.h"

namespace qpz::tool {
namespace {

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

constexpr int32_t kBytesPer5Ms = 882;
// Playing stops at the play end; a short sample gets enough room after it
// for the engine's four seconds of pre-roll and the output's lead.
constexpr int32_t kTailBytes = 882000;
// The clock must start within this time (pre-roll plus the device start).
constexpr int32_t kStartTimeoutMs = 8000;
constexpr int32_t kStatusOutputFailed = 0x02;
const char* const kNoOutput = "no sound output: the sound device could not be opened (see QPZ_AUDIO)";

}  // namespace

void InstallStopHandler() {
  gStop = 0;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
}

bool StopRequested() { return gStop != 0; }

bool FallsBackToSilence() {
  const char* audio = std::getenv("QPZ_AUDIO");
  if (audio && *audio) return false;
  std::error_code ec;
  return !std::filesystem::exists("/dev/snd", ec) || std::filesystem::is_empty("/dev/snd", ec);
}

bool HasSoundDevice() {
  const char* audio = std::getenv("QPZ_AUDIO");
  if (audio && *audio) return std::strcmp(audio, "null") != 0 && std::strcmp(audio, "none") != 0;
  return !FallsBackToSilence();
}

std::string WavOutputPath() {
  const char* audio = std::getenv("QPZ_AUDIO");
  if (audio == nullptr || std::strncmp(audio, "wav:", 4) != 0) return "";
  return audio + 4;
}

std::string FormatPlayTime(int32_t ms) {
  if (ms < 0) ms = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d.%d", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
  return text;
}

bool WaitWhilePlaying(int32_t endMs, const std::string& label) {
  ProgressBar bar(label);
  const auto start = std::chrono::steady_clock::now();
  int32_t now = 0;
  while (!StopRequested()) {
    now = AGetTime(1);
    if (now >= endMs) break;
    if (now <= 0) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (waited > kStartTimeoutMs) return false;
    }
    bar.Update(endMs > 0 ? static_cast<double>(now) / endMs : 1.0, FormatPlayTime(now) + " / " + FormatPlayTime(endMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int PlaySampleFile(const std::string& path) {
  const int32_t bytes = AWaveDauer(path.c_str());
  if (bytes <= 0) return Failure("cannot play '" + path + "': not a readable PCM WAV or compressed sample");
  // Opening the device first tells at once when there is none.
  if ((DStart(0) & kStatusOutputFailed) != 0) return Failure(kNoOutput);
  // The engine mixes a compressed sample at twice the level of a WAV; half
  // the volume makes both kinds sound as loud (as songs do).
  PPlay(path.c_str(), 0, 0, 0, 0, ProbeSample(path).kind == SampleProbe::kCompressed ? 128 : 256);
  AStart(bytes + kTailBytes);
  RWaveParam(50, 1);
  const int32_t endMs = bytes / kBytesPer5Ms * 5;
  const bool played = WaitWhilePlaying(endMs, "play");
  const int32_t reached = AGetTime(1);
  AStop();
  if (!played) return Failure(kNoOutput);
  std::fprintf(stderr, StopRequested() ? "qpz: stopped at %s\n" : "qpz: played %s\n",
               FormatPlayTime(reached < endMs ? reached : endMs).c_str());
  return kExitOk;
}

}  // namespace qpz::tool
