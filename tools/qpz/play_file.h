// Playing through the engine on the default sound device, shared by the
// subcommands that play: the file part of `qpz play`, and the clock loop
// that waits while the engine plays.
#pragma once
#include <cstdint>
#include <string>

namespace qpz::tool {

// Ctrl-C (SIGINT, and SIGTERM) asks the playing loop to stop.
void InstallStopHandler();
bool StopRequested();

// Waits while the engine plays, drawing the play time from AGetTime, until
// the clock reaches endMs or a stop is requested. False when the clock never
// moved (no sound output).
bool WaitWhilePlaying(int32_t endMs, const std::string& label);

// Plays one WAV or compressed sample file from its start to its end: queued
// on track 0, transport started, mix step on. The engine must be ready.
// Returns an exit status.
int PlaySampleFile(const std::string& path);

// A real sound device: not when QPZ_AUDIO says there is none, and not on a
// machine without sound hardware when it names none.
bool HasSoundDevice();
// QPZ_AUDIO names no device and the machine has no sound hardware: the
// engine then plays to silence in real time.
bool FallsBackToSilence();

// The file a "wav:PATH" sound output (QPZ_AUDIO) writes, else "".
std::string WavOutputPath();

// Formats milliseconds as M:SS.t.
std::string FormatPlayTime(int32_t ms);

}  // namespace qpz::tool
