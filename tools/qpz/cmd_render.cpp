// qpz render: a song to a WAV file through the engine's mix export.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "command.h"
#include "song.h"
#include "play_file.h"
#include "song_clock.h"
#include "song_render.h"

namespace qpz::tool {
namespace {

int Run(const std::vector<std::string>& args);

const Command kRender{
    "render", "render a song to a WAV file",
    "Usage: qpz render SONG [-o OUT.wav]\n\n"
    "Mixes the song with the engine, faster than real time, into a 16-bit\n"
    "44.1 kHz stereo WAV file. Without -o the file is SONG's name with .wav, in\n"
    "the current folder. Shows progress on a terminal and reports the samples\n"
    "that reached full scale (clipped). docs/song-format.md describes songs.\n\n"
    "Options:\n"
    "  -o, --output FILE   the WAV file to write\n"
    "  -h, --help          this text\n\n"
    "The mix is written under a temporary name beside OUT.wav and replaces it\n"
    "only when complete; Ctrl-C stops, removes the temporary file and keeps\n"
    "the earlier OUT.wav.\n\n"
    "Exit status: 0 done, 1 usage error, 2 the song or a sample could not be used,\n"
    "130 interrupted.\n",
    Run};
const CommandRegistrar kRegistrar(kRender);

int Run(const std::vector<std::string>& args) {
  std::string song, out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" || args[i] == "--output") {
      if (i + 1 >= args.size()) return UsageError(kRender, "'" + args[i] + "' needs a file name");
      out = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError(kRender, "unknown option '" + args[i] + "'");
    } else if (song.empty()) {
      song = args[i];
    } else {
      return UsageError(kRender, "one song at a time ('" + args[i] + "' is one too many)");
    }
  }
  if (song.empty()) return UsageError(kRender, "name the song to render");
  if (out.empty()) out = std::filesystem::path(song).stem().string() + ".wav";
  try {
    const RenderResult r = RenderSong(song, out);
    std::fprintf(stderr, "qpz: %s\n", DoneMessage(out, r).c_str());
    std::printf("%s\n", out.c_str());
    return kExitOk;
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
}

}  // namespace
}  // namespace qpz::tool
