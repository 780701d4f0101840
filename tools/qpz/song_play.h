// Plays a song through the engine's sound device: the song half of 'qpz play'
// and the last step of 'qpz demo'.
#pragma once
#include <cstdint>
#include <string>

#include "song_window.h"

namespace qpz::tool {

// True when the file is text rather than a sound file (play takes both).
bool LooksLikeSong(const std::string& path);

// Plays the song with the clock shown until it ends or Ctrl-C stops it
// (InstallStopHandler). Prints how far it played; returns the exit status.
// `part` chooses bars, a loop (played until Ctrl-C or for about an hour) and
// tracks.
int PlaySongCommand(const std::string& path, const PartOptions& part = {});

}  // namespace qpz::tool
