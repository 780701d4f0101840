#include "song_load.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "demo_sounds.h"
#include "qpz32d5.h"
#include "sample_convert.h"
#include "sample_probe.h"

namespace qpz::tool {
namespace {

// A missing sound of the demo (the example songs use them) is made by the
// demo's synthesisers: the message says how.
std::string DemoSoundHint(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path);
  const auto& names = DemoSoundNames();
  if (fs::exists(p, ec) || p.parent_path().filename() != "sounds" ||
      std::find(names.begin(), names.end(), p.filename().string()) == names.end()) {
    return "";
  }
  return "; it is one of the demo's sounds, which 'qpz demo --sounds " + p.parent_path().string() +
         "' makes (building qpz makes them for examples/)";
}

}  // namespace

LoadedSong LoadAndPlanSong(const std::string& path) {
  LoadedSong loaded;
  loaded.song = LoadSong(path);
  const Song& song = loaded.song;
  std::vector<bool> used(song.samples.size(), false);
  for (const SongRequest& r : song.requests) used[r.sample] = true;
  std::vector<SampleInfo> infos(song.samples.size());
  for (size_t i = 0; i < song.samples.size(); ++i) {
    if (!used[i]) continue;  // a sample no request plays is not opened
    const SongSample& s = song.samples[i];
    SampleInfo& info = infos[i];
    try {
      info.enginePath = EngineReadable(s.path);
    } catch (const std::runtime_error& e) {
      throw SongError(SongMessage(song.file, s.line, "sample '" + s.name + "': " + e.what() + DemoSoundHint(s.path)));
    }
    const SampleProbe probe = ProbeSample(info.enginePath);
    info.compressed = probe.kind == SampleProbe::kCompressed;
    const int32_t dauer = AWaveDauer(info.enginePath.c_str());
    // Files shorter than the 270 bytes the duration query reads are measured
    // from their header.
    info.lengthBytes = dauer > 0 ? dauer / 4 * 4 : probe.lengthBytes;
    if (info.lengthBytes <= 0) {
      throw SongError(SongMessage(song.file, s.line, "sample '" + s.name + "': " + info.enginePath +
                                                         " is too short or not a sample the engine plays"));
    }
  }
  loaded.plan = PlanSong(song, infos);
  loaded.plan.drums = PlanDrums(song, loaded.plan.lengthBytes);
  return loaded;
}

void RefuseOwnFile(const LoadedSong& loaded, const std::string& songPath, const std::string& outPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(outPath, ec)) return;
  bool own = fs::equivalent(outPath, songPath, ec);
  for (const SongSample& s : loaded.song.samples) own = own || fs::equivalent(outPath, s.path, ec);
  if (own) throw std::runtime_error(outPath + ": is one of the song's own files; choose another output file");
}

}  // namespace qpz::tool
