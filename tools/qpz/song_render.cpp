#include "song_render.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "clip_report.h"
#include "export_follower.h"
#include "formats/wav_header.h"
#include "mix_encode.h"
#include "mix_file.h"
#include "output_file.h"
#include "play_file.h"
#include "song_clock.h"
#include "qpz32d5.h"
#include "song_load.h"
#include "song_session.h"

namespace qpz::tool {
namespace fs = std::filesystem;
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr size_t kExportPathMax = 1023;  // the engine keeps the export's name in 1024 bytes

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// Finishes the export (the engine stops its transport first, so that the
// worker has appended its last region before the file is closed). Returns
// the status word of the finish.
int32_t FinishExport() { return AExport("", 0); }

// The engine could not write the export file: how far it came and why.
std::runtime_error WriteFailure(const OutputFile& file, int64_t total) {
  const int64_t written = std::max<int64_t>(FileSize(file.temp()) - kWavHeaderBytes, 0);
  std::error_code ec;
  const fs::space_info space = fs::space(fs::path(file.temp()).parent_path(), ec);
  const std::string reason = !ec && space.available < static_cast<uintmax_t>(total - written)
                                 ? "no space left on the device"
                                 : "the file system took no more (a file size limit or a device error)";
  return std::runtime_error(file.target() + ": cannot write it: " + reason + "; the export stopped after " +
                            FormatPlayTime(static_cast<int32_t>(BytesToMs(written))) + " of " +
                            FormatPlayTime(static_cast<int32_t>(BytesToMs(total))) + " (" +
                            std::to_string(written) + " of " + std::to_string(total) +
                            " bytes); it was not written");
}

// Mixes the plan into `file`'s temporary file: `length` bytes of the time
// line, after a lead of silence when the plan needs one (cut off again).
// Returns the clipped samples of what the file keeps, counted as the engine
// wrote them, or -1 when they could not be followed.
int64_t ExportPlan(const SongPlan& planned, int64_t length, OutputFile& file, const char* label) {
  SongPlan plan = planned;
  int64_t lead = 0;
  if (NeedsLeadIn(plan)) {
    lead = kStartWindowBytes;
    ShiftPlan(plan, lead);
  }
  const std::string& part = file.temp();
  const int64_t total = length + lead;
  int64_t clipped = -1;
  {
    SongSession session(plan);
    AExport(part.c_str(), static_cast<int32_t>(total));
    if (FileSize(part) < kWavHeaderBytes) throw std::runtime_error(file.target() + ": cannot create it");
    // The main thread only waits while the worker mixes: it reads each
    // write of the export as it lands and counts its clipped samples, so
    // the finished file is not read again for them.
    ExportFollower follower(part, lead);
    session.Start(total, true);
    ClockBar progress(label, BytesToMs(total));
    int64_t lastSize = -1, lastMs = -1;
    auto lastChange = SteadyClock::now();
    for (;;) {
      if (StopRequested()) {
        FinishExport();
        file.StopIfRequested();
      }
      const int32_t ms = session.Milliseconds();
      session.Feed(SongSession::BytesBehind(ms));
      progress.Show(ms);
      const int64_t size = follower.ok() ? kWavHeaderBytes + follower.Catch() : FileSize(part);
      if (size >= kWavHeaderBytes + total) break;
      if ((session.Status() & QPZ_STATUS_EXPORT_WRITE_FAILED) != 0) {
        FinishExport();
        throw WriteFailure(file, total);
      }
      if (size != lastSize || ms != lastMs) {
        lastSize = size;
        lastMs = ms;
        lastChange = SteadyClock::now();
      } else if (SteadyClock::now() - lastChange > kStallLimit) {
        FinishExport();
        throw std::runtime_error("the export stopped at " + FormatPlayTime(ms) + " of " +
                                 FormatPlayTime(BytesToMs(total)) + "; " + file.target() + " was not written");
      }
      follower.Wait(2);
    }
    if ((FinishExport() & QPZ_STATUS_EXPORT_WRITE_FAILED) != 0) throw WriteFailure(file, total);
    progress.Show(BytesToMs(total));
    if (follower.ok() && follower.Catch() == total) clipped = follower.Clipped();
  }
  const int64_t bytes = FileSize(part) - kWavHeaderBytes;
  if (bytes != total) {
    throw std::runtime_error(file.target() + ": the export holds " + std::to_string(bytes) + " bytes instead of " +
                             std::to_string(total) + "; it was not written");
  }
  if (lead > 0) DropLead(part, lead);
  return clipped;
}

// Mixes a plan into `file`: for a loop, what rings past its end is mixed
// back onto its start.
// Returns the clipped samples of the finished file, or -1 when they were not
// counted on the way (a loop's fold changes them).
int64_t RenderPlan(const SongPlan& plan, bool loop, OutputFile& file, const char* label) {
  const int64_t length = plan.lengthBytes / kBytesPerFrame * kBytesPerFrame;
  if (!loop) return ExportPlan(plan, length, file, label);
  const int64_t end = std::max(length, PlanEnd(plan) / kBytesPerFrame * kBytesPerFrame);
  ExportPlan(plan, end, file, label);
  FoldTail(file.temp(), length);
  return -1;
}

// The file of a track's stem: "track03.wav", or "track03-bass.wav" for a
// named track (characters other than letters, digits, '-', '_' and '.'
// become '_'), with the extension of the mix.
std::string StemName(const Song& song, size_t track, const std::string& extension) {
  char number[32];
  std::snprintf(number, sizeof number, "track%02zu", track + 1);
  std::string name = number;
  const std::string& given = song.tracks[track].name;
  if (!given.empty()) {
    name += "-";
    for (char c : given) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.';
      name += plain ? c : '_';
    }
  }
  return name + extension;
}

// Copies a finished file to stdout.
void CopyToStdout(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot read the mix back: " + ErrnoReason(errno, false));
  std::vector<char> block(1 << 16);
  bool ok = true;
  for (size_t n; ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0;) {
    ok = std::fwrite(block.data(), 1, n, stdout) == n;
  }
  std::fclose(in);
  if (!ok || std::fflush(stdout) != 0) throw std::runtime_error("cannot write the mix to stdout");
}

// One file of the render: the engine's mix goes into `raw` (the output's own
// temporary file when it is the engine's format), then into the format.
struct RenderTarget {
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<OutputFile> raw;
  OutputFile& Mix() { return raw ? *raw : *file; }
};

}  // namespace

std::string DoneMessage(const std::string& outPath, const RenderResult& r) {
  const auto counted = [](long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  const bool plain = r.format.empty() || r.format == "16-bit 44.1 kHz WAV";
  return "done: " + (outPath == "-" ? std::string("stdout") : outPath) + " (" + (plain ? "" : r.format + ", ") +
         FormatPlayTime(static_cast<int32_t>(BytesToMs(r.bytes))) + ", " +
         counted(static_cast<long long>(r.requests), "request") + ", " +
         counted(static_cast<long long>(r.clipped), "clipped sample") + ")" +
         (r.clipped > 0 ? ": lower some volumes" : "") +
         (r.stems.empty() ? "" : "; " + counted(static_cast<long long>(r.stems.size()), "stem"));
}

// Every request's volume times `gain`, in the engine's steps of 1/256, at
// most the loudest volume a song line gives.
void ApplyGain(SongPlan& plan, double gain) {
  constexpr double kLoudest = 8 * 256;
  for (std::vector<PlannedRequest>& list : plan.tracks) {
    for (PlannedRequest& r : list) r.volume = static_cast<int32_t>(std::min(kLoudest, std::round(r.volume * gain)));
  }
}

// The plan with only track `track`.
SongPlan OneTrack(const SongPlan& plan, size_t track) {
  SongPlan one = plan;
  for (size_t t = 0; t < one.tracks.size(); ++t) {
    if (t != track) one.tracks[t].clear();
  }
  one.requestCount = one.tracks[track].size();
  return one;
}

// Where the mix clips and by how much: the tracks that play there are
// rendered alone at an eighth of their volume, which the engine does not
// saturate, and eight times their sum is (within the engine's volume steps)
// the mix before it saturated.
std::vector<std::string> ReportClipping(const SongPlan& plan, const LoadedSong& loaded, const RenderOptions& options,
                                        const std::string& mix) {
  const int firstBar = std::max(options.part.bars.first, 1);
  const std::vector<BarSpan> spans = ClippedBars(mix, loaded.song.grid, firstBar);
  const std::vector<int> tracks = TracksIn(plan, spans, loaded.song.grid, firstBar);
  std::vector<std::unique_ptr<OutputFile>> parts;
  std::vector<std::string> paths;
  std::error_code ec;
  constexpr int kQuieter = 8;
  for (int t : tracks) {
    parts.push_back(std::make_unique<OutputFile>((fs::temp_directory_path(ec) / "qpz-track.wav").string()));
    SongPlan quiet = OneTrack(plan, static_cast<size_t>(t));
    ApplyGain(quiet, 1.0 / kQuieter);
    RenderPlan(quiet, options.part.loop, *parts.back(), "measuring");
    paths.push_back(parts.back()->temp());
  }
  return ClipLines(spans, tracks, loaded.song, PeakOfSum(paths) * kQuieter);
}

RenderResult RenderSong(const std::string& songPath, const std::string& outPath, const RenderOptions& options) {
  // Ctrl-C from here on finishes the export and removes what was written.
  InstallStopHandler();
  const bool toStdout = outPath == "-";
  const OutputFormat format = FormatForFile(outPath, options.bits, options.rate);
  const LoadedSong loaded = LoadAndPlanSong(songPath);
  // The export replaces its file: never one of the song's own files.
  if (!toStdout) RefuseOwnFile(loaded, songPath, outPath);
  SongPlan plan = ChosenPart(loaded, options.part);
  if (options.gainDb != 0) ApplyGain(plan, std::pow(10.0, options.gainDb / 20));
  // Every file goes into a temporary file beside it, which replaces it only
  // when all of them are complete. A mix for stdout is made in the temporary
  // folder.
  std::error_code ec;
  std::vector<std::string> targets{toStdout ? (fs::temp_directory_path(ec) / "qpz-render.wav").string() : outPath};
  std::vector<size_t> stemTracks;
  if (!options.stemsDir.empty()) {
    fs::create_directories(options.stemsDir, ec);
    if (ec) throw std::runtime_error(options.stemsDir + ": cannot create it: " + ErrnoReason(ec.value(), true));
    const std::string extension = toStdout ? ".wav" : fs::path(outPath).extension().string();
    for (size_t t = 0; t < plan.tracks.size(); ++t) {
      if (plan.tracks[t].empty()) continue;
      stemTracks.push_back(t);
      targets.push_back((fs::path(options.stemsDir) / StemName(loaded.song, t, extension)).string());
      RefuseOwnFile(loaded, songPath, targets.back());
    }
  }
  std::vector<RenderTarget> files;
  for (const std::string& target : targets) {
    if (target.size() + kTempNameExtra > kExportPathMax) {
      throw std::runtime_error(target + ": the path is longer than the " +
                               std::to_string(kExportPathMax - kTempNameExtra) + " characters the engine takes");
    }
    RenderTarget t;
    t.file = std::make_unique<OutputFile>(target);
    if (!IsEngineFormat(format)) t.raw = std::make_unique<OutputFile>(target);
    files.push_back(std::move(t));
  }
  files[0].file->StopIfRequested();
  const int64_t mixClipped = RenderPlan(plan, options.part.loop, files[0].Mix(), "rendering");
  for (size_t i = 0; i < stemTracks.size(); ++i) {
    RenderPlan(OneTrack(plan, stemTracks[i]), options.part.loop, files[i + 1].Mix(), "stems");
  }
  RenderResult result;
  result.requests = plan.requestCount;
  const std::string& mix = files[0].Mix().temp();
  result.bytes = FileSize(mix) - kWavHeaderBytes;
  result.clipped = mixClipped >= 0 ? mixClipped : CountClipped(mix);
  if (result.clipped > 0) result.notes = ReportClipping(plan, loaded, options, mix);
  if (options.normalize) {
    // A second pass over the engine's output: the peak to -1 dBFS, the
    // stems by the same gain so that they still sum to the mix.
    const int peak = PeakOf(mix);
    const double gain = peak > 0 ? std::pow(10.0, -1.0 / 20) * 32767.0 / peak : 1.0;
    for (RenderTarget& t : files) ScaleMix(t.Mix().temp(), gain);
    char text[128];
    std::snprintf(text, sizeof text, "normalized: %+.1f dB, the peak at -1.0 dBFS", 20 * std::log10(gain));
    result.notes.push_back(result.clipped > 0 ? std::string(text) + " (the mix had clipped before; use --gain)" : text);
  }
  for (RenderTarget& t : files) {
    if (!t.raw) continue;
    t.file->StopIfRequested();
    EncodeMix(t.raw->temp(), t.file->temp(), format);
  }
  for (RenderTarget& t : files) t.file->StopIfRequested();
  if (toStdout) CopyToStdout(files[0].file->temp());
  for (size_t i = toStdout ? 1 : 0; i < files.size(); ++i) files[i].file->Commit();
  result.stems.assign(targets.begin() + 1, targets.end());
  result.format = FormatName(format);
  return result;
}

}  // namespace qpz::tool
