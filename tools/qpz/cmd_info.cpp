// qpz info: what the engine sees in a sample file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "formats/header_rules.h"
#include "qpz32d5.h"
#include "sample_convert.h"
#include "sample_file.h"
#include "sample_probe.h"
#include "play_file.h"
#include "song_clock.h"
#include "song_load.h"
#include "song_play.h"
#include "song_window.h"

namespace qpz::tool {
namespace {

// Describes each named file on its own and folds the results into one exit status. Describe picks
// a route by name and content: a song is loaded and planned, a sample the engine can parse is
// shown from its first bytes, and another kind of file is accepted only if the conversion can read
// it. For samples two views are printed apart, the header's own facts first and the engine's
// reading second, because the two can differ, for example in the rate.
int RunInfo(const std::vector<std::string>& args);

const Command kInfo = {
    "info", "describe a sound file (and how the engine reads it) or a song",
    "Usage: qpz info FILE...\n"
    "\n"
    "Prints, for each FILE, first what it holds by its own header (rate, bit\n"
    "depth, channels, length), then what the engine reads from it: the kind\n"
    "(wav or compressed), and for a WAV file its rate, channels, bits and data\n"
    "bytes; for a compressed sample its sample count, rate code and text. Every\n"
    "file also gets its duration in seconds and in time-line bytes (44.1 kHz\n"
    "16-bit stereo), as the engine's duration query reports it.\n"
    "\n"
    "The engine reads headers tolerantly: sizes are taken only when plausible,\n"
    "and every rate other than 11025 and 22050 Hz counts as 44100 Hz.\n"
    "\n"
    "A file the engine cannot play as it stands (another rate, 24-bit, float,\n"
    "WAVE_FORMAT_EXTENSIBLE, FLAC, Ogg, ...) gets a 'qpz:' line saying why and\n"
    "what the file really holds; songs and 'qpz play' use a converted copy.\n"
    "For a song (a FILE named *.song): its tempo, bars, length, tracks, samples\n"
    "and requests.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 every file recognised, 1 usage error, 2 a file could not be\n"
    "read or is of no kind the engine or qpz's conversion knows.\n",
    RunInfo};
const CommandRegistrar kRegister(kInfo);

// Drops the sign of the engine's length and prints its size only. The value is widened to 64 bits
// before it is negated, since the most negative 32-bit number has no positive counterpart. At
// 44100 Hz with 4 bytes a frame, 176400 bytes print as 1.000 s.
void PrintDuration(const std::string& path) {
  const int32_t length = AWaveDauer(path.c_str());
  const int64_t magnitude = length < 0 ? -static_cast<int64_t>(length) : length;
  std::printf("duration:      %.3f s (%lld time-line bytes)\n", TimeLineSeconds(magnitude),
              static_cast<long long>(magnitude));
}

// For a file qpz converts before the engine gets it: why, and what the file
// holds as libsndfile reads it. False when the file needs no conversion or
// qpz cannot convert it.
bool PrintConversion(const std::string& path) {
  const SampleProbe probe = ProbeSample(path);
  if (probe.kind != SampleProbe::kNeedsConversion) return false;
  SourceFacts facts;
  if (!ReadSourceFacts(path, facts)) {
    std::printf("qpz:           cannot convert it (%s)%s\n", probe.reason.c_str(),
                CanConvertFormats() ? "" : ": built without libsndfile");
    return false;
  }
  std::printf("qpz:           converts it (%s) to 16-bit 44.1 kHz for songs and play\n", probe.reason.c_str());
  return true;
}

// What the file holds by its own header, before how the engine reads it.
void PrintFile(const std::string& path, const std::vector<uint8_t>& head, const SampleFacts& f) {
  SourceFacts facts;
  if (ReadSourceFacts(path, facts)) {
    std::printf("the file:      %d Hz, %s, %d channel(s), %.3f s\n", facts.rate, facts.depth.c_str(), facts.channels,
                facts.rate > 0 ? static_cast<double>(facts.frames) / facts.rate : 0.0);
  } else if (f.kind == kKindWav && f.channels > 0 && f.bitsPerSample > 0) {
    // The rate in the header wins over f.sampleRate, which is the engine's reading: a 48000 Hz
    // file counts there as 44100 Hz. With 192000 data bytes in 16-bit stereo, 192000 / (2 * 2) =
    // 48000 frames, and 48000 / 48000 gives 1.000 s.
    const int rate = WavHeaderRate(head) > 0 ? WavHeaderRate(head) : f.sampleRate;
    const double frames = static_cast<double>(f.dataBytes) / (f.channels * (f.bitsPerSample / 8));
    std::printf("the file:      %d Hz, %d-bit, %d channel(s), %.3f s\n", rate, f.bitsPerSample, f.channels,
                rate > 0 ? frames / rate : 0.0);
  }
}

// A song: its tempo, bars, tracks, samples and length.
int DescribeSong(const std::string& path) {
  const LoadedSong loaded = LoadAndPlanSong(path);
  const Song& song = loaded.song;
  int tracks = 0;
  // The test adds 1 for a track that has entries and 0 for an empty one, so this counts the tracks
  // in use, not the grid's total that the tempo line shows.
  for (const auto& list : loaded.plan.tracks) tracks += !list.empty();
  std::printf("song:          %s\n", path.c_str());
  std::printf("tempo:         %g bpm (profile %d, %d tracks)\n", song.grid.bpm, song.profile, song.grid.tracks);
  std::printf("bars:          %d\n", SongBars(loaded.plan, song.grid));
  std::printf("length:        %s (%.3f s)\n", FormatPlayTime(static_cast<int32_t>(BytesToMs(loaded.plan.lengthBytes))).c_str(),
              static_cast<double>(loaded.plan.lengthBytes) / kBytesPerSecond);
  std::printf("tracks:        %d that play\n", tracks);
  std::printf("samples:       %zu\n", song.samples.size());
  std::printf("requests:      %zu\n", loaded.plan.requestCount);
  return kExitOk;
}

// Returns kExitOk or a failure status for one file. A .song name is not enough: the content must
// look like a song too, or the file goes on to the sound checks. The extension is matched with its
// case.
int Describe(const std::string& path, bool heading) {
  // Songs by their name: other text files are no sound files either.
  if (std::filesystem::path(path).extension() == ".song" && LooksLikeSong(path)) {
    if (heading) std::printf("%s:\n", path.c_str());
    return DescribeSong(path);
  }
  std::vector<uint8_t> bytes;
  int64_t fileBytes = 0;
  if (!ReadFileHead(path, kSampleHeadBytes, bytes, fileBytes)) {
    const SampleProbe probe = ProbeSample(path);
    return Failure("cannot read '" + path + "'" + (probe.kind == SampleProbe::kMissing ? ": " + probe.reason : ""));
  }
  // Only the head was read, so the size of the full file is passed along with it for judging the
  // sizes the header states.
  const SampleFacts f = ParseSampleHead(bytes.data(), bytes.size(), fileBytes);
  if (heading) std::printf("%s:\n", path.c_str());
  PrintFile(path, bytes, f);
  std::printf("engine reads:\n");
  if (f.kind == kKindWav) {
    std::printf("kind:          wav%s\n", f.unsupported ? " (not PCM: the engine does not play it)" : "");
    std::printf("rate:          %d Hz\n", f.sampleRate);
    std::printf("channels:      %d\n", f.channels);
    std::printf("bits:          %d\n", f.bitsPerSample);
    std::printf("data bytes:    %d (at offset %d)\n", f.dataBytes, f.dataOffset);
  } else if (f.kind == kKindCompressed) {
    // The text is bounded by its length and not by a terminator, so a string is built from it
    // before it goes to printf.
    const std::string text(reinterpret_cast<const char*>(bytes.data() + f.textOffset),
                           static_cast<size_t>(f.textLength));
    std::printf("kind:          compressed\n");
    std::printf("samples:       %d\n", f.sampleCount);
    // The code counts steps of 525 Hz: 84 gives 44100 Hz and 42 gives 22050 Hz.
    std::printf("rate code:     %d (%d Hz source; plays as 44100 Hz mono)\n", f.rateCode, f.rateCode * 525);
    std::printf("text:          %s\n", text.c_str());
    std::printf("code bytes:    %d\n", f.dataBytes);
  } else {
    SourceFacts facts;
    // A kind the engine cannot parse still succeeds when the conversion can read it. The return
    // comes before PrintDuration, which asks the engine for the length.
    if (ProbeSample(path).kind == SampleProbe::kNeedsConversion && ReadSourceFacts(path, facts)) {
      std::printf("engine reads:  nothing (it does not read this kind of file)\n");
      PrintConversion(path);
      return kExitOk;
    }
    return Failure("'" + path + "' is neither a WAV file nor a compressed sample (or is 60 bytes or shorter)");
  }
  PrintDuration(path);
  PrintConversion(path);
  return kExitOk;
}

int RunInfo(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(kInfo, "expected at least one FILE");
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-') return UsageError(kInfo, "unknown option '" + a + "'");
  int status = kExitOk;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) std::printf("\n");
    // A failed file marks the status and the loop goes on, so one bad name does not hide the rest;
    // a later success does not clear the mark.
    if (Describe(args[i], args.size() > 1) != kExitOk) status = kExitFailed;
  }
  return status;
}

}  // namespace
}  // namespace qpz::tool
