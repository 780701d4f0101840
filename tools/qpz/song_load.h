// Reads a song, makes every sample readable by the engine (converting when
// needed) and plans its requests.
#pragma once
#include <string>

#include "song.h"
#include "song_plan.h"

namespace qpz::tool {

struct LoadedSong {
  Song song;
  SongPlan plan;
};

// Throws SongError (problems of the song, with file and line) or
// std::runtime_error (a sample that cannot be read or converted).
LoadedSong LoadAndPlanSong(const std::string& path);

// Throws std::runtime_error when `outPath` is the song file or one of its
// samples: a file that render or a WAV sound output would replace.
void RefuseOwnFile(const LoadedSong& loaded, const std::string& songPath, const std::string& outPath);

}  // namespace qpz::tool
