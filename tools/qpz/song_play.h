// Plays a song through the engine's sound device.
#pragma once
#include <cstdint>
#include <string>

namespace qpz::tool {

// Plays until the song ends or `stop` becomes nonzero (set from a signal
// handler). Returns the ms played. Throws SongError or std::runtime_error
// with a message for the user.
int64_t PlaySong(const std::string& songPath, volatile int* stop);

// True when the file starts like a song rather than a sample (the play
// command takes both).
bool LooksLikeSong(const std::string& path);

// The song half of 'qpz play': plays with the clock shown, Ctrl-C stops
// cleanly. Returns the exit status.
int PlaySongCommand(const std::string& path);

}  // namespace qpz::tool
