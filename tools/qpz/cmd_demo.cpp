// qpz demo: synthesises a few sounds, stores some in the engine's compressed
// format, writes a song that uses them, renders it and plays it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "command.h"
#include "output_file.h"
#include "demo_sounds.h"
#include "qpz32d5.h"
#include "sample_file.h"
#include "sample_probe.h"
#include "song.h"
#include "play_file.h"
#include "song_clock.h"
#include "song_play.h"
#include "song_render.h"

namespace qpz::tool {
namespace fs = std::filesystem;
namespace {

// Synthesises a fixed set of sounds and writes a fixed song text that names them by relative path,
// then hands the song file to the renderer and the player. Run takes one of two routes: the full
// demo, or the sounds alone by way of a scratch folder. Both go through MakeSounds, whose helpers
// report failure by throwing; the full route turns such exceptions into an exit status. Order
// matters there: the check for foreign files precedes the first write, and the render reads what
// the earlier steps left on disk.
int Run(const std::vector<std::string>& args);

const Command kDemo{
    "demo", "make, render and play a demo song",
    "Usage: qpz demo [-o OUT.wav] [--no-play]\n"
    "       qpz demo --sounds DIR\n\n"
    "Synthesises a kick, a snare, hats, a bass line and chords, stores the snare\n"
    "and the chords in the engine's compressed format as well, writes a song of\n"
    "20 bars (34 s) that plays them on the drum machine and on three tracks with\n"
    "pans and offsets,\n"
    "renders it to OUT.wav (default qpz-demo/demo.wav) and plays it when there\n"
    "is a sound device. The sounds (sounds/) and the song (demo.song) lie\n"
    "beside OUT.wav; they replace those of an earlier demo, never other files.\n\n"
    "Options:\n"
    "  -o, --output FILE   the WAV file to render\n"
    "  --no-play           render only\n"
    "  --sounds DIR        only write the sounds into DIR (the build makes\n"
    "                      examples/sounds/ so); files of the same names are\n"
    "                      replaced only when they hold these sounds already\n"
    "  -h, --help          this text\n\n"
    "The sound device is the one QPZ_AUDIO names (QPZ_AUDIO=null or none: no\n"
    "playing). Exit status: 0 done, 1 usage error, 2 failure.\n",
    Run};
const CommandRegistrar kRegistrar(kDemo);

// One sixteenth note in frames at 44100 Hz: 44100 * 60 / 140 = 18900 frames a beat, and a quarter
// of that is 4725. Sixteen steps make a bar of 75600 frames, so the bass and chord files line up
// with the song's bars only while this agrees with the tempo of the profile in kSongText.
constexpr int kStepFrames = 4725;  // profile 0: 140 bpm

// The demo song. Written out for people to read and change, so it uses most
// of what a song can say.
const char* const kSongText = R"(# The qpz demo song: 20 bars at 140 bpm, made by 'qpz demo'.
# Render it again with:  qpz render demo.song -o demo.wav
profile 0                       # 140 bpm, 32 tracks

sample bass    sounds/bass.wav     # a four-bar line
sample chords  sounds/chords.qpz   # four chords of one bar each
sample chordsw sounds/chords.wav   # the same chords as WAV

track 4 name bass   volume 0.85
track 5 name padL   pan left   volume 0.8
track 6 name padR   pan right  volume 0.8

# Chords all through: each bar picks its chord by the offset into the file.
# The right side plays the WAV copy 30 ms late, which widens the pad.
play chords  track 5 at 1:1 length 1bar offset 0bars repeat 5 every 4bars
play chords  track 5 at 2:1 length 1bar offset 1bar  repeat 5 every 4bars
play chords  track 5 at 3:1 length 1bar offset 2bars repeat 5 every 4bars
play chords  track 5 at 4:1 length 1bar offset 3bars repeat 5 every 4bars
play chordsw track 6 at 30ms  length 4bars repeat 5 every 4bars

# Drums from bar 3 to bar 18 on the drum machine, which mixes them at
# twice the level of a track: hence its volume 0.5.
drum kick   sounds/kick.wav  level 0.9
drum snare  sounds/snare.wav level 0.8
drum hat    sounds/hat.wav   level 0.9 channel right
drum ghost  sounds/hat.wav   level 0.3 channel left
drum ghostsn sounds/snare.wav level 0.2 channel left
pattern 3-18 kick  x...x...x...x...
pattern 3-18 snare ....x.......x...
pattern 3-18 hat   ..x...x...x...x.
pattern 5-16 ghost x...x...x...x...
pattern 10   ghostsn ..............x.
pattern 14   ghostsn ..............x.
drums volume 0.5

# The bass line from bar 3, and its last bar alone as a fill at the end.
play bass  track 4 at 3:1 repeat 4 every 4bars
play bass  track 4 at 19:1 length 2bars offset 3bars volume 0.7
)";

void WriteSound(const fs::path& path, const Sound& sound) {
  if (!WriteMonoWav(path.string(), sound)) throw std::runtime_error(path.string() + ": cannot write it");
}

// The stream is closed before it is tested, because buffered text may reach the disk only then; a
// full disk thus ends in a throw and not in a short file that passes for a whole one.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write it");
}

// W2P records the compressed file's name inside it, so it runs from the demo
// folder with short relative names.
void Compress(const fs::path& dir, const std::string& wav, const std::string& compressed) {
  // The working folder belongs to the whole process, so it is changed only around W2P and put back
  // before the check below, whose path is built from dir and may be relative to the old folder.
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  W2P(wav.c_str(), compressed.c_str());
  fs::current_path(home);
  // The conversion is judged by its product: the file must probe as a compressed sample, or the
  // demo stops here and not later in the render.
  if (ProbeSample((dir / compressed).string()).kind != SampleProbe::kCompressed) {
    throw std::runtime_error((dir / compressed).string() + ": the converter did not write it");
  }
}

// The demo writes demo.song and sounds/ beside its output and replaces
// only files of an earlier demo: a folder holding another demo.song, or
// sounds of the same names without the demo song, is refused.
void RefuseForeignFiles(const fs::path& dir) {
  std::error_code ec;
  const fs::path song = dir / "demo.song";
  if (fs::exists(song, ec)) {
    std::ifstream in(song, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The comparison is byte for byte. The exact demo text marks the folder as the demo's own and
    // ends the check, so its sounds are not looked at; a demo.song with even one edited character
    // is refused, which keeps a user's changes.
    if (text == kSongText) return;
    throw std::runtime_error(song.string() + ": is not the demo song, and the demo would replace it; choose "
                             "another folder for OUT.wav");
  }
  // Reached only when there is no demo.song to vouch for the folder, so a single file under one of
  // the sound names is enough to refuse.
  for (const std::string& name : DemoSoundNames()) {
    const fs::path sound = dir / "sounds" / name;
    if (fs::exists(sound, ec)) {
      throw std::runtime_error(sound.string() + ": exists, and the demo would replace it; choose another folder "
                               "for OUT.wav");
    }
  }
}

// Synthesises the sounds into `dir/sounds/` (the snare and the chords also
// compressed, with W2P run from `dir` so that they record short names).
void MakeSounds(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "sounds", ec);
  if (ec) throw std::runtime_error("cannot create " + (dir / "sounds").string() + ": " + ec.message());
  WriteSound(dir / "sounds/kick.wav", SynthKick());
  WriteSound(dir / "sounds/snare.wav", SynthSnare());
  WriteSound(dir / "sounds/hat.wav", SynthHat());
  WriteSound(dir / "sounds/bass.wav", SynthBassLine(kStepFrames));
  WriteSound(dir / "sounds/chords.wav", SynthChords(kStepFrames));
  Compress(dir, "sounds/snare.wav", "sounds/snare.qpz");
  Compress(dir, "sounds/chords.wav", "sounds/chords.qpz");
}

// --sounds DIR: the sounds are made in a scratch folder inside DIR and moved
// into place; a file of the same name that holds something else is kept.
// Two builds may make them at once, each in its own scratch folder.
int WriteSoundsOnly(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Failure(dir.string() + ": cannot create it: " + ErrnoReason(ec.value(), true));
  // Serves only for its temporary name, from which the scratch folder's name is derived; it is
  // never committed.
  const OutputFile reserved((dir / ".demo-sounds").string());
  const fs::path scratch = reserved.temp() + ".d";
  // Removes the scratch folder on return and when an exception from MakeSounds unwinds; the
  // error_code form keeps remove_all from reporting its failures by a throw.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(path, e);
    }
  } cleanup{scratch};
  MakeSounds(scratch);
  std::vector<uint8_t> made, there;
  // The targets are all compared before the first is moved, so a foreign file at the end of the
  // list leaves the earlier ones untouched. A missing target is fine, and one with equal bytes is
  // later replaced by its twin.
  for (const std::string& name : DemoSoundNames()) {
    const fs::path target = dir / name;
    if (!fs::exists(target, ec)) continue;
    if (!ReadWholeFile((scratch / "sounds" / name).string(), made) || !ReadWholeFile(target.string(), there) ||
        made != there) {
      return Failure(target.string() + ": exists and is not the demo's sound; choose another folder");
    }
  }
  for (const std::string& name : DemoSoundNames()) {
    fs::rename(scratch / "sounds" / name, dir / name, ec);
    if (ec) return Failure((dir / name).string() + ": cannot write it: " + ErrnoReason(ec.value(), true));
  }
  std::printf("sounds: %s\n", dir.string().c_str());
  return kExitOk;
}

int Run(const std::vector<std::string>& args) {
  fs::path out = fs::path("qpz-demo") / "demo.wav";
  bool play = true;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" || args[i] == "--output") {
      if (i + 1 >= args.size()) return UsageError(kDemo, "'" + args[i] + "' needs a file name");
      out = args[++i];
    } else if (args[i] == "--no-play") {
      play = false;
    } else if (args[i] == "--sounds") {
      // The size test makes --sounds stand alone: exactly the option and its folder, so it cannot
      // be mixed with -o or --no-play.
      if (i + 1 >= args.size() || args.size() != 2) return UsageError(kDemo, "write 'qpz demo --sounds DIR'");
      return WriteSoundsOnly(args[i + 1]);
    } else {
      return UsageError(kDemo, "unknown argument '" + args[i] + "'");
    }
  }
  try {
    // A bare name such as mix.wav has no parent path, so the current folder stands in for it and
    // the song and sounds are placed there.
    const fs::path dir = out.has_parent_path() ? out.parent_path() : fs::path(".");
    RefuseForeignFiles(dir);
    std::fprintf(stderr, "qpz: synthesising the sounds, compressing the snare and the chords (W2P)\n");
    MakeSounds(dir);
    const fs::path song = dir / "demo.song";
    WriteText(song, kSongText);
    std::fprintf(stderr, "qpz: rendering %s\n", song.string().c_str());
    const RenderResult r = RenderSong(song.string(), out.string());
    std::fprintf(stderr, "qpz: %s\n", DoneMessage(out.string(), r).c_str());
    std::printf("song:   %s\nsounds: %s\nmix:    %s\n", song.string().c_str(), (dir / "sounds").string().c_str(), out.string().c_str());
    // Puts the paths out before playing starts, since stdout may be buffered when it is not a
    // terminal and playing can last as long as the song.
    std::fflush(stdout);
    if (!play) return kExitOk;
    if (!HasSoundDevice()) {
      const char* audio = std::getenv("QPZ_AUDIO");
      if (audio && *audio) {
        std::fprintf(stderr, "qpz: no sound device (QPZ_AUDIO=%s), so the demo is not played\n", audio);
      } else {
        std::fprintf(stderr, "qpz: no sound device found (QPZ_AUDIO chooses one), so the demo is not played\n");
      }
      return kExitOk;
    }
    std::fprintf(stderr, "qpz: playing %s (Ctrl-C stops)\n", out.string().c_str());
    // Plays the song from its text, not the rendered WAV, and the player's status becomes that of
    // the command.
    return PlaySongCommand(song.string());
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
}

}  // namespace
}  // namespace qpz::tool
