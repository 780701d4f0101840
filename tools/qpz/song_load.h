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

}  // namespace qpz::tool
