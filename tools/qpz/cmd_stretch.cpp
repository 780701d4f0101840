// qpz stretch: makes a WAV file longer or shorter without changing its pitch.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "command.h"
#include "output_file.h"
#include "play_file.h"
#include "formats/header_rules.h"
#include "progress_bar.h"
#include "qpz32d5.h"
#include "sample_file.h"
#include "sample_probe.h"

namespace qpz::tool {
namespace {

// Changes the length of a WAV file by running the library's Stretcher on a second thread while the
// main thread shows progress. RunStretch settles the mode from the ratio and checks the files
// before it starts the job. WatchProgress can only infer the current step, from the scratch files
// that exist beside the input. After a refusal RefusalReason reads the input again to find the
// cause. After a success the temporary file is committed and PrintWritten reads the length back
// from it.
int RunStretch(const std::vector<std::string>& args);

const Command kStretch = {
    "stretch", "change the length of a 16-bit mono WAV file, keeping its pitch",
    "Usage: qpz stretch IN.wav OUT.wav RATIO [--segments FILE]\n"
    "\n"
    "Writes OUT.wav as IN.wav (16-bit mono PCM, any sample rate) made RATIO times\n"
    "as long without changing its pitch. The input is cut into segments (a table\n"
    "stored in the file, or pitch periods found by analysis, with attacks marked\n"
    "so that they are never doubled) and segments are repeated or skipped with a\n"
    "short crossfade at every junction. The analysis writes scratch files next to\n"
    "IN.wav (.flt, .env1, .env2) and deletes them.\n"
    "\n"
    "RATIO is above 0.1 and at most 1000000. A RATIO from 0 to 0.1 with\n"
    "--segments FILE selects the fixed ratio 16/15 with the segment list of FILE\n"
    "(16-bit lengths in samples), which must exist. When the name of FILE starts with 'h' and its third\n"
    "letter is 'l' or 'd' (as in hold.seg), the input is resampled instead, so\n"
    "that the pitch falls with the length.\n"
    "\n"
    "Options:\n"
    "  --segments FILE  segment file of the fixed-ratio mode\n"
    "  -h, --help       show this help\n"
    "\n"
    "Prints the length of OUT.wav. A progress bar is drawn on stderr when it is\n"
    "a terminal.\n"
    "Exit status: 0 written, 1 usage error, 2 the input or output could not be used\n"
    "(an earlier OUT.wav is then kept), 130 interrupted.\n",
    RunStretch};
const CommandRegistrar kRegister(kStretch);

// The scratch file the library's analysis keeps next to the input.
std::string ScratchFile(const std::string& input, const char* extension) {
  const size_t separator = input.find_last_of("\\/");
  const size_t dot = input.find_last_of('.');
  // A dot in a folder name is not an extension: "a.b/in" has its dot before the separator and
  // gives "a.b/in.flt", while "dir/in.wav" gives "dir/in.flt". Both kinds of slash count as
  // separators.
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return input + extension;
  return input.substr(0, dot) + extension;
}

// Shows which step the library is at by the scratch files it has open.
void WatchProgress(std::future<int32_t>& job, const std::string& input, bool analysis) {
  ProgressBar bar("stretch");
  // Returning early does not skip the wait for the job, since the caller's job.get() blocks until
  // it has finished.
  if (!bar.enabled()) return;
  const auto start = std::chrono::steady_clock::now();
  const std::string periods = ScratchFile(input, ".flt");
  const std::string onsets = ScratchFile(input, ".env1");
  // Tells apart the two times when neither scratch file exists: before the analysis, shown as
  // reading, and after it, shown as stretching.
  bool sawAnalysis = false;
  // The timed wait also paces the loop, so the bar is redrawn about every 50 ms and the loop ends
  // soon after the job does.
  while (job.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    std::error_code ec;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, " %.1f s", seconds);
    // The error_code form does not throw when the file system cannot answer. The periods file is
    // tested first, so it decides the text while both files exist.
    if (analysis && std::filesystem::exists(periods, ec)) {
      sawAnalysis = true;
      // The fractions are fixed marks for each step and not measured progress; only the elapsed
      // time moves within a step.
      bar.Update(0.05, std::string("finding periods") + elapsed);
    } else if (analysis && std::filesystem::exists(onsets, ec)) {
      sawAnalysis = true;
      bar.Update(0.85, std::string("finding onsets") + elapsed);
    } else {
      // In the fixed mode analysis is false, so the bar shows stretching at 0.95 from the first
      // pass.
      bar.Update(sawAnalysis || !analysis ? 0.95 : 0.0, std::string(analysis && !sawAnalysis ? "reading" : "stretching") + elapsed);
    }
  }
  bar.Update(1.0, "done");
  bar.Finish();
}

// Why the stretcher refused: what is wrong with the input, else the output.
std::string RefusalReason(const std::string& input, const std::string& output) {
  std::vector<uint8_t> head;
  int64_t fileBytes = 0;
  if (!ReadFileHead(input, kSampleHeadBytes, head, fileBytes)) return "cannot read '" + input + "': " + ReadFailure(input);
  const SampleFacts f = ParseSampleHead(head.data(), head.size(), fileBytes);
  std::string what;
  // The tests go from the container to its contents and the first that matches gives the reason,
  // so a file that is not a WAV is not blamed for its channel count.
  if (f.kind != kKindWav) {
    what = "it is not a WAV file";
  } else if (f.unsupported) {
    what = "its samples are not plain PCM";
  } else if (f.channels != 1 || f.bitsPerSample != 16) {
    what = "it has " + std::to_string(f.channels) + " channel(s) of " + std::to_string(f.bitsPerSample) + " bits";
  } else if (f.dataBytes < 2) {
    what = "it holds no samples";
  }
  // Nothing is wrong with the input's header, so the output is named as the cause.
  if (what.empty()) return "cannot write '" + output + "'";
  return "'" + input + "' is not a 16-bit mono PCM WAV file (" + what +
         "); convert it first, for example with 'sox " + input + " -b 16 -c 1 mono.wav'";
}

// The length of the written file, for the result line.
void PrintWritten(const std::string& output) {
  std::vector<uint8_t> head;
  int64_t fileBytes = 0;
  // The stretch has already succeeded by now, so a failed read only drops the result line and
  // leaves the exit status alone.
  if (!ReadFileHead(output, kSampleHeadBytes, head, fileBytes)) return;
  const SampleFacts f = ParseSampleHead(head.data(), head.size(), fileBytes);
  // Two bytes per sample, as the output is 16-bit mono: 88200 data bytes are 44100 samples, or
  // 1.000 s at 44100 Hz.
  const int64_t samples = f.dataBytes / 2;
  // The file's own rate: the engine reads rates it does not play as 44100.
  const int rate = WavHeaderRate(head) > 0 ? WavHeaderRate(head) : f.sampleRate;
  std::printf("%s: %lld samples, %.3f s at %d Hz\n", output.c_str(), static_cast<long long>(samples),
              rate > 0 ? static_cast<double>(samples) / rate : 0.0, rate);
}

int RunStretch(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string segments;
  bool haveSegments = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--segments") {
      if (i + 1 >= args.size()) return UsageError(kStretch, "--segments needs a file name");
      segments = args[++i];
      haveSegments = true;
    } else if (args[i].size() > 1 && args[i][0] == '-' && args[i][1] == '-') {
      // Only a double dash marks an option here, so a ratio such as -1 stays positional and gets
      // the more helpful range message below.
      return UsageError(kStretch, "unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) return UsageError(kStretch, "expected IN.wav OUT.wav RATIO");
  const std::string& input = positional[0];
  const std::string& output = positional[1];
  char* end = nullptr;
  const double value = std::strtod(positional[2].c_str(), &end);
  // Refuses text with no number at all, trailing characters as in "2x", and "inf" or "nan", which
  // strtod accepts.
  if (end == positional[2].c_str() || *end != '\0' || !std::isfinite(value)) {
    return UsageError(kStretch, "RATIO must be a number, not '" + positional[2] + "'");
  }
  const float ratio = static_cast<float>(value);
  // Decided on the float that Stretcher receives, not on the double: 0.1000000001 rounds to 0.1f
  // and therefore counts as the fixed mode.
  const bool fixedMode = !(ratio > 0.1f);
  // The fixed mode is asked for with a segment file; a ratio of 0 or below
  // alone would select it without a word.
  if (value > 1e6 || value < 0 || (fixedMode && !haveSegments)) {
    return UsageError(kStretch, "RATIO must be above 0.1 and at most 1000000 (2 makes it twice as long), not '" +
                                    positional[2] + "'; a RATIO from 0 to 0.1 selects the fixed 16/15 mode, which "
                                    "takes --segments FILE");
  }
  if (haveSegments && !fixedMode) return UsageError(kStretch, "--segments is used only with a RATIO of 0.1 or below");
  if (input.empty() || output.empty()) return UsageError(kStretch, "file names must not be empty");
  InstallStopHandler();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(input, ec)) return Failure("cannot read '" + input + "': " + ReadFailure(input));
  // Has to precede the OutputFile and the commit, which would otherwise replace the input with its
  // own stretched copy.
  if (IsSameFile(input, output)) return OutputIsInput(output);
  // Without its segment file the fixed mode would quietly use other segments.
  if (haveSegments && !std::filesystem::is_regular_file(segments, ec)) {
    return Failure("cannot read the segment file '" + segments + "': " + ReadFailure(segments));
  }

  // The stretcher writes a temporary file beside OUT.wav, which replaces it
  // when complete. It cannot be interrupted, so a stop takes effect when it
  // returns (its scratch files are gone by then).
  OutputFile file(output);
  // The lambda refers to locals, which must outlive the thread. If WatchProgress throws, the
  // future is destroyed first, being declared last, and a future from std::async waits for its
  // task in its destructor. Keep job declared after file and the strings.
  std::future<int32_t> job = std::async(std::launch::async, [&] {
    return Stretcher(input.c_str(), file.temp().c_str(), ratio, segments.c_str());
  });
  WatchProgress(job, input, !fixedMode);
  // get() waits for the thread and passes on any exception from it. Returning here skips Commit,
  // so the temporary file does not replace OUT.wav.
  if (job.get() != 0) return Failure("cannot stretch: " + RefusalReason(input, output));
  // The last point at which a stop can take effect, as Commit puts the new file in place right
  // after it.
  file.StopIfRequested();
  file.Commit();
  // Opens the file under its final name, so it must follow Commit.
  PrintWritten(output);
  return kExitOk;
}

}  // namespace
}  // namespace qpz::tool
