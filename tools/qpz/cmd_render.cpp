// qpz render: a song to a WAV file through the engine's mix export.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "command.h"
#include "song.h"
#include "play_file.h"
#include "song_clock.h"
#include "mix_encode.h"
#include "sample_convert.h"
#include "song_render.h"
#include "song_values.h"

namespace qpz::tool {
namespace {

// Turns the arguments of "qpz render" into a RenderOptions and has RenderSong do the mixing and
// writing. Run checks each value as it is read, fills in a default output name, and tests the
// output format before any rendering starts. Faults found up to that point are usage errors, while
// exceptions from the rendering become a failure status. Messages go to stderr and the names of
// the written files to stdout, which lets a script collect the names.
int Run(const std::vector<std::string>& args);

// The help text, with the options of a part of a song that play shares.
const std::string kUsage =
    std::string("Usage: qpz render SONG [-o OUT.wav|.flac|.ogg|-] [--bits 16|24|32f]\n"
    "                       [--rate HZ] [--bars A:B | --from BAR] [--loop]\n"
    "                       [--stems DIR] [--mute TRACKS] [--solo TRACKS]\n\n"
    "Mixes the song with the engine, faster than real time, into a 16-bit\n"
    "44.1 kHz stereo WAV file, or encodes that mix (libsndfile) as the output's\n"
    "extension says. Without -o the file is SONG's name with .wav, in the\n"
    "current folder. Shows progress on a terminal and reports the samples\n"
    "that reached full scale (clipped): the bars where they are, the tracks that\n"
    "play there and the --gain that keeps the mix below full scale.\n"
    "docs/song-format.md describes songs.\n\n"
    "Options:\n"
    "  -o, --output FILE   the file to write: .wav, .flac or .ogg by its extension;\n"
    "                      '-' writes a WAV to stdout\n"
    "  --bits 16|24|32f    the sample format of a .wav (16, 24 or 32-bit float)\n"
    "                      or a .flac (16 or 24); default 16\n"
    "  --rate HZ           the output's sample rate; the engine's 44.1 kHz mix is\n"
    "                      resampled (libsoxr) after mixing\n") +
    kPartOptionsHelp +
    std::string(
    "  --stems DIR         also one WAV per track that plays, in DIR (made when\n"
    "                      missing): trackNN.wav or trackNN-NAME.wav, as long as\n"
    "                      the mix and summing to it where nothing clips\n"
    "  --gain DB           every request's volume raised or lowered by DB (-60 to\n"
    "                      24) before the mix, in the engine's steps of 1/256\n"
    "  --normalize         the finished mix (and its stems) scaled so that its\n"
    "                      peak is at -1 dBFS\n"
    "  --native-rates      play 22050 and 11025 Hz samples as the engine does (by\n"
    "                      repeating samples) instead of upsampled copies\n"
    "  -h, --help          this text\n\n"
    "The files are written under a temporary name beside them and replace the\n"
    "earlier ones only when all are complete; Ctrl-C stops, removes the\n"
    "temporary files and keeps the earlier files.\n\n"
    "Exit status: 0 done, 1 usage error, 2 the song or a sample could not be used,\n"
    "130 interrupted.\n");

const Command kRender{
    "render", "render a song, a part or a loop of it to a WAV file",
    kUsage.c_str(),
    Run};
const CommandRegistrar kRegistrar(kRender);

int Run(const std::vector<std::string>& args) {
  std::string song, out;
  RenderOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (TakePartOption(args, i, options.part, error)) {
      // A recognised part option has already been stored in options.part, so there is nothing left
      // to do unless it reports an error.
      if (!error.empty()) return UsageError(kRender, error);
    } else if (a == "-o" || a == "--output" || a == "--stems") {
      // The value is taken without looking at its first character, which is what lets "-o -"
      // select stdout although a lone "-" is otherwise refused as an unknown option.
      if (i + 1 >= args.size()) return UsageError(kRender, "'" + a + "' needs a " + (a == "--stems" ? "folder" : "file") + " name");
      (a == "--stems" ? options.stemsDir : out) = args[++i];
    } else if (a == "--native-rates") {
      KeepNativeRates(true);
    } else if (a == "--normalize") {
      options.normalize = true;
    } else if (a == "--gain") {
      double db = 0;
      // The value is read ahead of the general dash test, so a negative level such as -3.5 is not
      // mistaken for an option. Both limits are allowed, and the index moves past the value only
      // once it has been accepted.
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], &db) || db < -60 || db > 24) {
        return UsageError(kRender, "--gain takes a level in dB from -60 to 24, such as '--gain -3.5'");
      }
      options.gainDb = db;
      ++i;
    } else if (a == "--bits" || a == "--rate") {
      if (i + 1 >= args.size()) return UsageError(kRender, "'" + a + "' needs a value");
      const std::string& value = args[++i];
      long rate = 0;
      if (a == "--bits") {
        // Checks the spelling only. Whether the format suits the output file is left to
        // FormatForFile after the loop, because -o may come later than --bits.
        if (value != "16" && value != "24" && value != "32f") return UsageError(kRender, "--bits takes 16, 24 or 32f, not '" + value + "'");
        options.bits = value;
      } else if (!ParseCount(value, &rate) || rate < 8000 || rate > 192000) {
        return UsageError(kRender, "--rate takes a sample rate from 8000 to 192000 Hz, not '" + value + "'");
      } else {
        // The range test above bounds the value to 8000 to 192000, so narrowing it from long to
        // int loses nothing.
        options.rate = static_cast<int>(rate);
      }
    } else if (!a.empty() && a[0] == '-') {
      return UsageError(kRender, "unknown option '" + a + "'");
    } else if (song.empty()) {
      song = a;
    } else {
      return UsageError(kRender, "one song at a time ('" + a + "' is one too many)");
    }
  }
  if (song.empty()) return UsageError(kRender, "name the song to render");
  // stem() drops the folder and the last extension only: "songs/a.b.txt" becomes "a.b.wav" in the
  // current folder.
  if (out.empty()) out = std::filesystem::path(song).stem().string() + ".wav";
  try {
    // Called only for the exception it throws, and its result is dropped. A format that does not
    // fit the output is thus reported as a usage error before the song is loaded or mixed.
    FormatForFile(out, options.bits, options.rate);
  } catch (const std::exception& e) {
    return UsageError(kRender, e.what());
  }
  try {
    const RenderResult r = RenderSong(song, out, options);
    std::fprintf(stderr, "qpz: %s\n", DoneMessage(out, r).c_str());
    for (const std::string& note : r.notes) std::fprintf(stderr, "qpz: %s\n", note.c_str());
    // With "-" the WAV data itself goes to stdout, so no name is printed for it.
    if (out != "-") std::printf("%s\n", out.c_str());
    for (const std::string& stem : r.stems) std::printf("%s\n", stem.c_str());
    return kExitOk;
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
}

}  // namespace
}  // namespace qpz::tool
