// qpz info: what the engine sees in a sample file.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "formats/header_rules.h"
#include "qpz32d5.h"
#include "sample_file.h"

namespace qpz::tool {
namespace {

int RunInfo(const std::vector<std::string>& args);

const Command kInfo = {
    "info", "show how the engine reads a WAV or compressed sample file",
    "Usage: qpz info FILE...\n"
    "\n"
    "Prints, for each FILE, what the engine reads from its header: the kind\n"
    "(wav or compressed), and for a WAV file its rate, channels, bits and data\n"
    "bytes; for a compressed sample its sample count, rate code and text. Every\n"
    "file also gets its duration in seconds and in time-line bytes (44.1 kHz\n"
    "16-bit stereo), as the engine's duration query reports it.\n"
    "\n"
    "The engine reads headers tolerantly: sizes are taken only when plausible,\n"
    "and every rate other than 11025 and 22050 Hz counts as 44100 Hz.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 every file recognised, 1 usage error, 2 a file could not be\n"
    "read or is of no kind the engine knows.\n",
    RunInfo};
const CommandRegistrar kRegister(kInfo);

void PrintDuration(const std::string& path) {
  const int32_t length = AWaveDauer(path.c_str());
  const int64_t magnitude = length < 0 ? -static_cast<int64_t>(length) : length;
  std::printf("duration:      %.3f s (%lld time-line bytes)\n", TimeLineSeconds(magnitude),
              static_cast<long long>(magnitude));
}

int Describe(const std::string& path, bool heading) {
  std::vector<uint8_t> bytes;
  int64_t fileBytes = 0;
  if (!ReadFileHead(path, kSampleHeadBytes, bytes, fileBytes)) return Failure("cannot read '" + path + "'");
  const SampleFacts f = ParseSampleHead(bytes.data(), bytes.size(), fileBytes);
  if (heading) std::printf("%s:\n", path.c_str());
  if (f.kind == kKindWav) {
    std::printf("kind:          wav%s\n", f.unsupported ? " (not PCM: the engine does not play it)" : "");
    std::printf("rate:          %d Hz\n", f.sampleRate);
    std::printf("channels:      %d\n", f.channels);
    std::printf("bits:          %d\n", f.bitsPerSample);
    std::printf("data bytes:    %d (at offset %d)\n", f.dataBytes, f.dataOffset);
  } else if (f.kind == kKindCompressed) {
    const std::string text(reinterpret_cast<const char*>(bytes.data() + f.textOffset),
                           static_cast<size_t>(f.textLength));
    std::printf("kind:          compressed\n");
    std::printf("samples:       %d\n", f.sampleCount);
    std::printf("rate code:     %d (%d Hz source; plays as 44100 Hz mono)\n", f.rateCode, f.rateCode * 525);
    std::printf("text:          %s\n", text.c_str());
    std::printf("code bytes:    %d\n", f.dataBytes);
  } else {
    return Failure("'" + path + "' is neither a WAV file nor a compressed sample (or is 60 bytes or shorter)");
  }
  PrintDuration(path);
  return kExitOk;
}

int RunInfo(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(kInfo, "expected at least one FILE");
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-') return UsageError(kInfo, "unknown option '" + a + "'");
  int status = kExitOk;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) std::printf("\n");
    if (Describe(args[i], args.size() > 1) != kExitOk) status = kExitFailed;
  }
  return status;
}

}  // namespace
}  // namespace qpz::tool
