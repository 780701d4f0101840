// qpz play: plays a sample file on the sound device.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "os_calls.h"
#include "play_file.h"
#include "qpz32d5.h"
#include "sample_convert.h"
#include "song_play.h"

namespace qpz::tool {
namespace {

// Parses the arguments of "qpz play" and plays one file through the engine. RunPlay reads options
// from left to right, and some take effect at once, such as the sink stored in QPZ_AUDIO, before
// the file is looked at. A song is then handed to PlaySongCommand with its part options. A sample
// file goes through EngineReadable, a duration check, AInit, PlaySampleFile and AEnd, in that
// order.
int RunPlay(const std::vector<std::string>& args);

// The help text, with the options of a part of a song that render shares.
const std::string kUsage = std::string(
    "Usage: qpz play [--audio SINK] FILE\n"
    "       qpz play [--audio SINK] SONG [--bars A:B | --from BAR] [--loop]\n"
    "                [--mute TRACKS] [--solo TRACKS]\n"
    "\n"
    "Plays FILE (a song, or a WAV, FLAC, Ogg or compressed sample file) through\n"
    "the engine from its start to its end, showing the play time on stderr when\n"
    "it is a terminal. Ctrl-C stops at once. docs/song-format.md describes songs.\n"
    "A sample file, or a sample of a song, that the engine cannot read as it\n"
    "stands (another rate, 24-bit, float, FLAC, Ogg, ...) is converted once\n"
    "into a cached 16-bit 44.1 kHz WAV copy first, as 'qpz render' does.\n"
    "A loop plays again and again until Ctrl-C (for an hour or so at most).\n"
    "\n"
    "Options:\n"
    "  --audio SINK        where the sound goes (sets QPZ_AUDIO): alsa,\n"
    "                      alsa:DEVICE, wav:PATH (a WAV file of what is heard, in\n"
    "                      real time), null (silence paced in real time) or none\n"
    "                      (no device); PATH is never the file played nor a file\n"
    "                      of the song\n") +
    kPartOptionsHelp +
    std::string(
    "  --native-rates      play 22050 and 11025 Hz samples as the engine does\n"
    "                      instead of upsampled copies\n"
    "  -h, --help          show this help\n"
    "\n"
    "Without --audio, QPZ_AUDIO decides; its default is ALSA's default device,\n"
    "or silence paced in real time when there is none.\n"
    "Exit status: 0 played (or stopped), 1 usage error, 2 the file could not be\n"
    "played or there is no sound output.\n");

// Holds a pointer into kUsage, so kUsage has to stay above it: objects in one source file are
// initialized from top to bottom.
const Command kPlay = {
    "play", "play a song, a WAV or a compressed sample file on the sound device",
    kUsage.c_str(),
    RunPlay};
const CommandRegistrar kRegister(kPlay);

// The prefixed forms need at least one character after the colon, because the size must exceed the
// prefix length: "wav:a" passes with 5 > 4, while "wav:" alone is refused.
bool KnownSink(const std::string& sink) {
  const auto prefixed = [&](const char* prefix, size_t n) { return sink.size() > n && sink.compare(0, n, prefix) == 0; };
  return sink == "alsa" || sink == "null" || sink == "none" || prefixed("alsa:", 5) || prefixed("wav:", 4);
}

int RunPlay(const std::vector<std::string>& args) {
  if (WantsHelp(args)) {
    std::fputs(kPlay.usage, stdout);
    return kExitOk;
  }
  std::string file;
  PartOptions part;
  bool partOfSong = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (TakePartOption(args, i, part, error)) {
      // A true result with a non-empty error means that the option was recognised but could not be
      // used, so parsing ends here.
      if (!error.empty()) return UsageError(kPlay, error);
      partOfSong = true;
    } else if (args[i] == "--native-rates") {
      KeepNativeRates(true);
    } else if (args[i] == "--audio") {
      if (i + 1 >= args.size()) return UsageError(kPlay, "--audio needs a value");
      const std::string& sink = args[++i];
      if (!KnownSink(sink)) {
        return UsageError(kPlay, "unknown sound output '" + sink + "' (expected alsa, alsa:DEVICE, wav:PATH, null or none)");
      }
      SetEnvironment("QPZ_AUDIO", sink, true);
    } else if (!args[i].empty() && args[i][0] == '-') {
      // A lone "-" also ends here. An empty argument does not: before FILE it leaves file empty,
      // which is reported below as a missing FILE.
      return UsageError(kPlay, "unknown option '" + args[i] + "'");
    } else if (file.empty()) {
      file = args[i];
    } else {
      return UsageError(kPlay, "one FILE only");
    }
  }
  if (file.empty()) return UsageError(kPlay, "FILE is missing");
  if (FallsBackToSilence()) {
    Note("qpz: note: no sound device found, so this plays to no device, in silence; --audio or QPZ_AUDIO "
         "chooses one");
  }
  // Songs leave here, so the checks and the conversion below apply to sample files only.
  if (LooksLikeSong(file)) return PlaySongCommand(file, part);
  // This can be decided only after the loop, since part options may come before FILE.
  if (partOfSong) return UsageError(kPlay, "--bars, --from, --loop, --mute and --solo choose a part of a song; '" + file + "' is a sample file");
  // Compares the file the user named, before EngineReadable may replace it with the path of a
  // converted copy.
  if (IsSameFile(file, WavOutputPath())) return OutputIsInput(WavOutputPath());
  std::string readable;
  try {
    readable = EngineReadable(file, true);
  } catch (const std::exception& e) {
    return Failure(std::string("cannot play ") + e.what());
  }
  // The duration is taken from the engine-readable path, but the message names the file the user
  // gave.
  if (AWaveDauer(readable.c_str()) <= 0) {
    return Failure("cannot play '" + file + "': not a readable PCM WAV or compressed sample");
  }
  InstallStopHandler();
  if ((AInit(0) & 0x01) != 0) return Failure("the engine could not allocate its buffers");
  const int status = PlaySampleFile(readable);
  // The status is kept in a variable so that AEnd runs whatever PlaySampleFile returned.
  AEnd();
  return status;
}

}  // namespace
}  // namespace qpz::tool
