// qpz convert: a WAV file into the compressed sample format.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "output_file.h"
#include "play_file.h"
#include "formats/compressed_layout.h"
#include "formats/header_rules.h"
#include "qpz32d5.h"
#include "sample_file.h"

namespace qpz::tool {
namespace {

int RunConvert(const std::vector<std::string>& args);

const Command kConvert = {
    "convert", "convert a 16-bit mono WAV file into the compressed sample format",
    "Usage: qpz convert IN.wav OUT\n"
    "\n"
    "Writes OUT as the compressed sample form of IN.wav, as the engine's\n"
    "converter does. The data of IN.wav are coded as 16-bit mono samples,\n"
    "whatever its header says (a stereo file becomes one interleaved stream, an\n"
    "8-bit file is read as pairs of bytes); the rate is recorded but not\n"
    "converted, and the engine plays every compressed sample at 44100 Hz.\n"
    "Samples beyond +/-16382 saturate. OUT records its own name as given, cut\n"
    "to 126 characters. Names may have at most 259 characters.\n"
    "\n"
    "Prints the sample count, the output size and the compression ratio.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 written, 1 usage error, 2 IN.wav is not a PCM WAV file with\n"
    "sample data, or OUT could not be written (an earlier OUT is then kept),\n"
    "130 interrupted.\n",
    RunConvert};
const CommandRegistrar kRegister(kConvert);

constexpr size_t kNameMax = 259;

// The compressed file `image` with the name it records replaced by `name`
// (cut to what the format holds); false when the image has no valid header.
bool WithStoredName(std::vector<uint8_t>& image, const std::string& name) {
  if (image.size() < 5 || !HasCompressedMagic(image.data(), image.size())) return false;
  const int oldLength = image[4];
  const size_t rest = static_cast<size_t>(RateCodeOffset(oldLength));
  if (oldLength < 1 || rest > image.size()) return false;
  const size_t kept = std::min(name.size(), static_cast<size_t>(kTextinfoMax));
  std::vector<uint8_t> renamed(image.begin(), image.begin() + 4);
  renamed.push_back(static_cast<uint8_t>(kept + 1));
  renamed.insert(renamed.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(kept));
  renamed.push_back(0);
  renamed.insert(renamed.end(), image.begin() + static_cast<std::ptrdiff_t>(rest), image.end());
  image = std::move(renamed);
  return true;
}

int RunConvert(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-') return UsageError(kConvert, "unknown option '" + a + "'");
  if (args.size() != 2) return UsageError(kConvert, "expected IN.wav OUT");
  const std::string& in = args[0];
  const std::string& out = args[1];
  if (in.empty() || out.empty()) return UsageError(kConvert, "file names must not be empty");
  if (in.size() > kNameMax || out.size() > kNameMax) return UsageError(kConvert, "file names may have at most 259 characters");

  InstallStopHandler();
  std::vector<uint8_t> bytes;
  int64_t fileBytes = 0;
  if (!ReadFileHead(in, kSampleHeadBytes, bytes, fileBytes)) return Failure("cannot read '" + in + "': " + ReadFailure(in));
  if (IsSameFile(in, out)) return OutputIsInput(out);
  const SampleFacts f = ParseSampleHead(bytes.data(), bytes.size(), fileBytes);
  if (f.kind == kKindCompressed) return Failure("'" + in + "' is already a compressed sample");
  // The converter codes the file's data as they stand; other formats need a
  // 16-bit mono 44.1 kHz WAV made first.
  const std::string makeOne = "; make a 16-bit mono 44.1 kHz WAV of it first, for example with 'sox " + in +
                              " -b 16 -c 1 -r 44100 mono.wav'";
  if (f.kind != kKindWav) return Failure("'" + in + "' is not a WAV file" + makeOne);
  if (f.unsupported) return Failure("'" + in + "' is not PCM" + makeOne);
  if (f.dataBytes < 2) return Failure("'" + in + "' holds no sample data the engine can find");
  if (f.channels != 1 || f.bitsPerSample != 16)
    Note("qpz convert: note: '" + in + "' is " + std::to_string(f.bitsPerSample) + "-bit with " + std::to_string(f.channels) +
         " channel(s); its data are coded as 16-bit mono");
  if (out.size() > static_cast<size_t>(kTextinfoMax))
    Note("qpz convert: note: the name stored in the file is cut to " + std::to_string(kTextinfoMax) + " characters");

  // The converter writes into a scratch file of the temporary folder; the
  // result goes to a temporary file beside OUT, with the name OUT as given
  // recorded in it, and replaces OUT only when complete.
  OutputFile file(out);
  std::error_code ec;
  OutputFile scratch((std::filesystem::temp_directory_path(ec) / "qpz-convert.qpz").string());
  // The converter reports nothing, so success is seen in the file it leaves.
  W2P(in.c_str(), scratch.temp().c_str());
  std::vector<uint8_t> written;
  if (!ReadWholeFile(scratch.temp(), written) || !WithStoredName(written, out))
    return Failure("cannot convert '" + in + "'");
  if (!WriteWholeFile(file.temp(), written)) return Failure("cannot write '" + out + "'");
  file.StopIfRequested();
  file.Commit();
  const int64_t writtenBytes = static_cast<int64_t>(written.size());
  std::printf("%s: %d samples, %lld bytes (%.2f:1 against %d data bytes)\n", out.c_str(), f.dataBytes / 2,
              static_cast<long long>(writtenBytes), static_cast<double>(f.dataBytes) / static_cast<double>(writtenBytes),
              f.dataBytes);
  return kExitOk;
}

}  // namespace
}  // namespace qpz::tool
