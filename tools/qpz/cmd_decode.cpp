// qpz decode: a compressed sample back to a WAV file.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "output_file.h"
#include "play_file.h"
#include "formats/code_stream.h"
#include "sample_file.h"

namespace qpz::tool {
namespace {

// Reads the whole input into memory, decodes it into one vector of samples, writes that as a WAV
// under a temporary name and commits it to the output name last. A step that fails returns before
// the commit, so the output's name is not taken over until the full WAV has been written.
int RunDecode(const std::vector<std::string>& args);

const Command kDecode = {
    "decode", "decode a compressed sample into a 16-bit mono WAV file",
    "Usage: qpz decode IN OUT.wav\n"
    "\n"
    "Decodes the compressed sample IN from the start of its code stream to its\n"
    "end and writes the samples to OUT.wav as 16-bit mono PCM at 44100 Hz, the\n"
    "rate at which the engine plays every compressed sample.\n"
    "\n"
    "Prints the number of samples and their duration.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 written, 1 usage error, 2 IN is not a compressed sample or\n"
    "OUT.wav could not be written (an earlier OUT.wav is then kept), 130\n"
    "interrupted.\n",
    RunDecode};
const CommandRegistrar kRegister(kDecode);

int RunDecode(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-') return UsageError(kDecode, "unknown option '" + a + "'");
  if (args.size() != 2) return UsageError(kDecode, "expected IN OUT.wav");
  const std::string& in = args[0];
  const std::string& out = args[1];
  if (in.empty() || out.empty()) return UsageError(kDecode, "file names must not be empty");
  InstallStopHandler();
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(in, bytes)) return Failure("cannot read '" + in + "': " + ReadFailure(in));
  // Must come before the output is set up: with one file under both names, the WAV would replace
  // the compressed sample it came from.
  if (IsSameFile(in, out)) return OutputIsInput(out);
  std::vector<int16_t> samples;
  if (!DecodeCompressedImage(bytes.data(), bytes.size(), samples))
    return Failure("'" + in + "' is not a compressed sample");
  OutputFile file(out);
  if (!WriteMonoWav(file.temp(), samples)) return Failure("cannot write '" + out + "'");
  // A stop asked for while decoding or writing takes effect here, the last point before the commit
  // gives the file its final name.
  file.StopIfRequested();
  file.Commit();
  // One channel at 44100 samples a second: 66150 samples print as 1.500 s.
  std::printf("%s: %zu samples, %.3f s\n", out.c_str(), samples.size(), static_cast<double>(samples.size()) / 44100.0);
  return kExitOk;
}

}  // namespace
}  // namespace qpz::tool
