// Fuzzes the track streaming with a hostile sample file: PPlay queues it
// (WAV or compressed, any header) on one or two tracks, and the target
// drives the worker's passes itself (the worker thread stopped, the sound
// clock standing, the mix capture as the clock), so that every input runs
// the same request start, reads, decoding and mixing. Each pass must end,
// read nothing outside the file or the data areas, and move the mix
// forward only up to the play end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine_state.h"
#include "engine/stream_reader.h"
#include "engine/worker.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "qpz32d5.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/qpz-fuzz-play-" + std::to_string(::getpid()) + "-";
  }();
  return dir;
}

// The engine of one input: ready, its worker stopped so that only this
// thread runs passes.
bool Begin() {
  static const bool once = [] {
    qpz::plat::SetSoundSinkOverride("manual");
    return true;
  }();
  if (!once || (AInit(0) & 1) != 0) return false;
  qpz::StopWorker();
  qpz::SetIdleSleeps(false);
  qpz::gEngine.transport.PlayReady = 0;
  return true;
}

void End() {
  qpz::SetIdleSleeps(true);
  qpz::gEngine.CaptureMode = 0;
  qpz::StartWorker();
  AEnd();
}

void Command(int32_t command) {
  qpz::gEngine.transport.CommandMailbox = command;
  qpz::WorkerPass();
  if (qpz::gEngine.transport.CommandMailbox != 0) std::abort();
}

}  // namespace

// Bytes 0-5 choose the request: flags (bit 0 a second request of the same
// file, bit 1 the ".qpz" name, bits 2-6 the track), the start, the length
// (0: to the file's end), the offset, the volume and how far to mix; the
// rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const std::string path = Dir() + ((data[0] & 2) ? "in.qpz" : "in.wav");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (std::fwrite(data + 6, 1, size - 6, f) != size - 6) std::abort();
  std::fclose(f);
  if (!Begin()) return 0;

  const int32_t track = data[0] >> 2 & 31;
  const int32_t start = data[1] * 1764;
  const int32_t length = data[2] * 1764;
  const int32_t offset = data[3] * data[3] * 4;
  const int32_t volume = data[4] * 2;
  PPlay(path.c_str(), track, start, length, offset, volume);
  if (data[0] & 1) PPlay(path.c_str(), (track + 7) % 32, start / 2, length / 2, offset * 3, 256);

  const int32_t playEnd = start + 176400 + data[5] * 1764;
  qpz::gEngine.CaptureMode = 1;  // the mix capture is the clock
  qpz::gEngine.transport.PendingPlayEnd = playEnd;
  Command(2);
  RWaveParam(50, 1);
  // The mix stops a little before the play end; passes that mix nothing
  // more end the input.
  int32_t mixed = 0;
  for (int pass = 0, idle = 0; pass < 400 && mixed < playEnd && idle < 3; ++pass) {
    qpz::WorkerPass();
    const int32_t now = qpz::gEngine.transport.MixedTo;
    if (now < mixed || now > playEnd) std::abort();
    idle = now == mixed ? idle + 1 : 0;
    mixed = now;
    qpz::gEngine.transport.DrumRenderPos = mixed / 4 * 4;
  }
  Command(1);
  End();
  std::remove(path.c_str());
  return 0;
}
