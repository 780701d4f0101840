// Fuzzes qpz's song reader and planner with arbitrary song text: the parser
// either gives a song or a SongError, and every plan made of it (the whole
// song, the part that a first line "#part OPTIONS" asks for with render's
// options --bars, --from, --loop, --mute and --solo, "--play" for play's
// repeated loop, and the lead of silence) holds requests the engine can
// take: on whole frames, in order on each track, inside their samples and
// on the time line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sample_file.h"
#include "song.h"
#include "song_drums.h"
#include "song_load.h"
#include "song_plan.h"
#include "song_window.h"

namespace {

using namespace qpz::tool;

// The folder of the song: relative sample paths resolve into it, and it
// holds the only drum sounds a song may load.
const std::string& Dir() {
  static const std::string dir = [] {
    const std::string d = (std::filesystem::temp_directory_path() /
                           ("qpz-fuzz-song-" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(d + "sounds");
    ::setenv("QPZ_CACHE", (d + "cache").c_str(), 1);
    std::vector<int16_t> hit(1500);
    for (size_t i = 0; i < hit.size(); ++i) hit[i] = static_cast<int16_t>((i % 50) * 400 - 10000);
    for (const char* name : {"kick.wav", "hat.wav", "sounds/kick.wav", "sounds/snare.wav", "sounds/hat.wav"}) {
      if (!WriteMonoWav(d + name, hit)) std::abort();
    }
    return d;
  }();
  // Registered once the name is made, so it runs before the name goes.
  static const bool removed = [] {
    return std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Dir(), ec);
    }) == 0;
  }();
  (void)removed;
  return dir;
}

// A drum sound or metronome outside the song's folder is not loaded: the
// input could name any file of the machine.
bool OnlyOwnFiles(const Song& song) {
  const SongDrums d = ParseDrums(song);
  std::vector<std::string> paths;
  for (const SongDrum& drum : d.drums) paths.push_back(drum.path);
  if (!d.metronome.empty()) paths.push_back(d.metronome);
  for (const std::string& p : paths) {
    if (p.rfind(Dir(), 0) != 0 || p.find("..") != std::string::npos) return false;
  }
  return true;
}

// Sample lengths made up from the names: 1 frame to 10 s.
std::vector<SampleInfo> MadeUpSamples(const Song& song) {
  std::vector<SampleInfo> infos;
  for (size_t i = 0; i < song.samples.size(); ++i) {
    const SongSample& s = song.samples[i];
    SampleInfo info;
    info.enginePath = std::to_string(i);
    info.lengthBytes = 4 * static_cast<int64_t>(1 + std::hash<std::string>{}(s.name) % 441000);
    info.compressed = s.written.size() > 4 && s.written.compare(s.written.size() - 4, 4, ".qpz") == 0;
    infos.push_back(info);
  }
  return infos;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckDrums(const DrumPlan& d) {
  if (!d.active) return;
  Check(d.rows.size() % 17 == 0 && d.sections.size() == 100);
  Check(d.sounds.size() == d.speakers.size() && d.sounds.size() == d.prepared.size());
}

// What the engine is handed: requests of whole frames, each on its track
// after the one before, inside its sample, and on the time line.
void CheckPlan(const SongPlan& plan, const std::vector<SampleInfo>& samples, size_t tracks) {
  Check(plan.tracks.size() == tracks && plan.lengthBytes >= 0);
  size_t count = 0;
  for (const std::vector<PlannedRequest>& list : plan.tracks) {
    count += list.size();
    for (size_t i = 0; i < list.size(); ++i) {
      const PlannedRequest& r = list[i];
      const SampleInfo& s = samples.at(std::stoul(r.file));
      Check(r.start >= 0 && r.start % 4 == 0 && r.length >= 4 && r.length % 4 == 0);
      Check(r.offset >= 0 && r.offset % 4 == 0 && int64_t{r.offset} + r.length <= s.lengthBytes);
      Check(r.natural >= r.length || r.natural == 0);
      Check(int64_t{r.start} + r.length <= qpz::tool::kMaxTimeLine);
      Check(r.volume >= 0);
      if (i > 0) Check(r.start > list[i - 1].start);
    }
  }
  Check(count == plan.requestCount);
  CheckDrums(plan.drums);
}

// The options of the "#part" line.
struct Part {
  PartOptions options;
  bool play = false;
  bool usable = true;
};

Part PartOf(const std::string& text) {
  Part part;
  if (text.rfind("#part ", 0) != 0) return part;
  std::istringstream line(text.substr(6, text.find('\n') - 6));
  std::vector<std::string> words;
  for (std::string w; line >> w;) words.push_back(w);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string error;
    if (words[i] == "--play") part.play = true;
    else if (TakePartOption(words, i, part.options, error) && !error.empty()) part.usable = false;
  }
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = Dir() + "fuzz.song";
  LoadedSong loaded;
  try {
    loaded.song = ParseSong(text, file);
  } catch (const SongError& e) {
    Check(std::string(e.what()).rfind(file, 0) == 0);
    return 0;
  }
  const Song& song = loaded.song;
  Check(song.tracks.size() == static_cast<size_t>(song.grid.tracks));
  for (const SongRequest& r : song.requests) {
    Check(r.track >= 0 && r.track < song.grid.tracks && r.sample >= 0 &&
          static_cast<size_t>(r.sample) < song.samples.size());
  }
  if (!OnlyOwnFiles(song)) return 0;
  const std::vector<SampleInfo> samples = MadeUpSamples(song);
  const size_t tracks = static_cast<size_t>(song.grid.tracks);
  try {
    loaded.plan = PlanSong(song, samples);
    loaded.plan.drums = PlanDrums(song, loaded.plan.lengthBytes);
  } catch (const SongError& e) {
    Check(std::string(e.what()).rfind(file, 0) == 0);
    return 0;
  }
  CheckPlan(loaded.plan, samples, tracks);
  Check(loaded.plan.lengthBytes <= kMaxSongEnd);

  const Part part = PartOf(text);
  if (!part.usable) return 0;
  SongPlan chosen;
  try {
    chosen = ChosenPart(loaded, part.options, part.play ? 0 : 1);
  } catch (const SongError& e) {
    Check(std::string(e.what()).rfind(file, 0) == 0);
    return 0;
  }
  CheckPlan(chosen, samples, tracks);
  // render and play start a plan that queues too much at once after a lead
  // of silence: it must still fit the time line.
  if (NeedsLeadIn(chosen)) {
    ShiftPlan(chosen, kStartWindowBytes);
    CheckPlan(chosen, samples, tracks);
  }
  Check(chosen.lengthBytes <= kMaxTimeLine);
  return 0;
}
