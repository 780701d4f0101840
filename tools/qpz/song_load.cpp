#include "song_load.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "command.h"
#include "demo_sounds.h"
#include "formats/header_rules.h"
#include "sample_file.h"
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

// The engine plays the left channel of a stereo file: said once per sample,
// or a mono copy of the channel the sample line chose.
std::string ChosenChannel(const SongSample& s, const std::string& enginePath) {
  std::vector<uint8_t> head;
  int64_t fileBytes = 0;
  if (!ReadFileHead(enginePath, kSampleHeadBytes, head, fileBytes)) return enginePath;
  const SampleFacts f = ParseSampleHead(head.data(), head.size(), fileBytes);
  if (f.kind != kKindWav || f.channels != 2) return enginePath;
  switch (s.channel) {
    case SongSample::kAsEngine:
      Note("qpz: sample '" + s.name + "': " + s.written + " is stereo and the engine plays its left channel only; "
           "'sample " + s.name + " FILE mix' (or left, right) chooses");
      return enginePath;
    case SongSample::kLeft:
      return ChannelCopy(s.path, 'l');
    case SongSample::kRight:
      return ChannelCopy(s.path, 'r');
    case SongSample::kMix:
      break;
  }
  return ChannelCopy(s.path, 'm');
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
      info.enginePath = ChosenChannel(s, EngineReadable(s.path, true));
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
