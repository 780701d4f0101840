// qpz pitch: moves a 16-bit mono WAV file by a number of semitones, exactly
// (period-synchronous stretch, then resampling back to the length) or through
// the engine's granular shifter as a host hears it on the player's voice.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "formats/header_rules.h"
#include "formats/wav_header.h"
#include "os_calls.h"
#include "output_file.h"
#include "play_file.h"
#include "qpz32d5.h"
#include "sample_file.h"

namespace qpz::tool {
namespace {

int RunPitch(const std::vector<std::string>& args);

const Command kPitch = {
    "pitch", "move a 16-bit mono WAV file by semitones, keeping its length",
    "Usage: qpz pitch IN.wav OUT.wav SEMITONES [--grains] [--stretch]\n"
    "\n"
    "Writes OUT.wav as IN.wav (16-bit mono PCM at 44 100 Hz) moved SEMITONES\n"
    "semitones up (negative: down), -24 to 24, fractions allowed, with its length\n"
    "kept.\n"
    "\n"
    "By default the pitch is exact: the stretcher makes the sound 2^(SEMITONES/12)\n"
    "times as long out of whole pitch periods, and resampling by the same factor\n"
    "gives it back its length, so a steady tone moves by exactly SEMITONES.\n"
    "\n"
    "Options:\n"
    "  --grains   render through the engine's granular pitch shifter, as the\n"
    "             single-sample player plays it (-24 to 12 semitones; whole\n"
    "             semitones of -12 to 12 use the player's own key table). Its\n"
    "             grains are not pitch-synchronous: a steady tone lands on the\n"
    "             nearest line of the grain comb, within about 0.1 %.\n"
    "  --stretch  change the length by 2^(SEMITONES/12) instead and keep the pitch\n"
    "  -h, --help show this help\n"
    "\n"
    "Prints the length of OUT.wav.\n"
    "Exit status: 0 written, 1 usage error, 2 the input or output could not be used\n"
    "(an earlier OUT.wav is then kept).\n",
    RunPitch};
const CommandRegistrar kRegister(kPitch);

constexpr int32_t kRingBytes = 75600;  // the player's wet ring at the default tempo
constexpr size_t kRenderNameMax = 219;  // the longest file name the engine renders to

// The facts of a 16-bit mono 44.1 kHz WAV file, from its head, or a reason.
bool ReadMonoFacts(const std::string& path, SampleFacts& f, std::string& why) {
  std::vector<uint8_t> head;
  int64_t size = 0;
  if (!ReadFileHead(path, kSampleHeadBytes, head, size)) {
    why = "cannot read '" + path + "': " + ReadFailure(path);
    return false;
  }
  f = ParseSampleHead(head.data(), head.size(), size);
  if (f.kind != kKindWav || f.unsupported || f.channels != 1 || f.bitsPerSample != 16 || f.sampleRate != 44100 ||
      f.dataBytes < 2) {
    why = "'" + path + "' is not a 16-bit mono 44.1 kHz PCM WAV file with samples; convert it first, for example with 'sox " +
          path + " -b 16 -c 1 -r 44100 mono.wav'";
    return false;
  }
  return true;
}

size_t SampleCount(const SampleFacts& f) { return static_cast<size_t>(f.dataBytes / 2); }

// Opens the samples of a file whose facts were read: the stream stands at the
// first sample.
bool OpenSamples(const std::string& path, const SampleFacts& f, std::ifstream& in) {
  in.open(path, std::ios::binary);
  return static_cast<bool>(in.seekg(f.dataOffset));
}

// The samples of a 16-bit mono 44.1 kHz WAV file, or a reason.
bool ReadMono(const std::string& path, std::vector<int16_t>& samples, std::string& why) {
  SampleFacts f;
  if (!ReadMonoFacts(path, f, why)) return false;
  samples.resize(SampleCount(f));
  std::ifstream in;
  if (!OpenSamples(path, f, in) ||
      !in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2))) {
    why = "cannot read '" + path + "': " + ReadFailure(path);
    return false;
  }
  return true;
}

// Reads `count` samples at positions k * step (k = 0, 1, ...) of `in` with
// cubic interpolation; positions past the end read silence.
std::vector<int16_t> Resample(const std::vector<int16_t>& in, double step, size_t count) {
  auto at = [&](int64_t i) -> double { return i >= 0 && i < static_cast<int64_t>(in.size()) ? in[i] : 0.0; };
  std::vector<int16_t> out(count);
  for (size_t k = 0; k < count; ++k) {
    const double x = k * step;
    const auto i = static_cast<int64_t>(std::floor(x));
    const double t = x - i;
    const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    // Catmull-Rom through the four neighbours.
    const double v = p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
    out[k] = static_cast<int16_t>(std::lround(std::fmin(32767.0, std::fmax(-32768.0, v))));
  }
  return out;
}

void ReportWritten(const std::string& output, size_t samples) {
  std::printf("%s: %zu samples, %.3f s at 44100 Hz\n", output.c_str(), samples, samples / 44100.0);
}

int WriteResult(const std::string& output, const std::vector<int16_t>& samples) {
  OutputFile file(output);
  if (!WriteMonoWav(file.temp(), samples)) return Failure("cannot write '" + output + "'");
  file.StopIfRequested();
  file.Commit();
  ReportWritten(output, samples.size());
  return kExitOk;
}

// Cuts the engine's mono render at `path` to its first `keep` samples and
// states that length in its header: the render becomes the output in place,
// without reading its samples back and writing them again.
bool KeepRenderHead(const std::string& path, size_t keep, std::string& why) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  const uintmax_t wanted = kWavHeaderBytes + 2 * static_cast<uintmax_t>(keep);
  if (ec || size < wanted || wanted > static_cast<uintmax_t>(INT32_MAX)) {
    why = ec ? ec.message() : "it holds " + std::to_string(size) + " bytes, not " + std::to_string(wanted);
    return false;
  }
  std::filesystem::resize_file(path, wanted, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  uint8_t header[kWavHeaderBytes];
  MakeWavHeader(header, 1, static_cast<int32_t>(2 * keep));
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.write(reinterpret_cast<const char*>(header), kWavHeaderBytes);
  if (!f.flush()) {
    why = "cannot rewrite its header";
    return false;
  }
  return true;
}

// The stretcher's period-synchronous stretch; then, unless only the length
// is to change, resampling by the same ratio restores the length and moves
// the pitch.
int ExactPitch(const std::string& input, const std::string& output, double semitones, bool stretchOnly,
               size_t inputSamples) {
  const double ratio = std::pow(2.0, semitones / 12.0);
  std::error_code ec;
  OutputFile scratch((std::filesystem::temp_directory_path(ec) / "qpz-pitch-stretch.wav").string());
  if (Stretcher(input.c_str(), scratch.temp().c_str(), static_cast<float>(ratio), "") != 0) {
    return Failure("cannot stretch '" + input + "'");
  }
  std::vector<int16_t> stretched;
  std::string why;
  if (!ReadMono(scratch.temp(), stretched, why)) return Failure("the stretcher wrote no samples: " + why);
  if (stretchOnly) return WriteResult(output, stretched);
  return WriteResult(output, Resample(stretched, static_cast<double>(stretched.size()) / inputSamples, inputSamples));
}

// Writes the prepared sample the engine plays: the input's samples at half
// level and `pad` samples of silence, a block at a time (the sound is not
// held whole: it goes from the input to the engine's file once).
constexpr size_t kCopyBlock = 32768;  // samples

bool WritePrepared(const std::string& input, const SampleFacts& f, const char* path, size_t pad, std::string& why) {
  std::ifstream in;
  if (!OpenSamples(input, f, in)) {
    why = "cannot read '" + input + "': " + ReadFailure(input);
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<int16_t> block(kCopyBlock);
  for (size_t left = SampleCount(f); left > 0 && out;) {
    const size_t n = std::min(left, block.size());
    if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(n * 2))) {
      why = "cannot read '" + input + "': " + ReadFailure(input);
      return false;
    }
    // The whole block is halved, past n too: a count fixed when compiled is
    // what the compiler puts on vector lanes.
    int16_t* b = block.data();
    for (size_t i = 0; i < kCopyBlock; ++i) b[i] = static_cast<int16_t>(b[i] / 2);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 2));
    left -= n;
  }
  std::fill(block.begin(), block.end(), int16_t{0});
  for (size_t left = pad; left > 0 && out;) {
    const size_t n = std::min(left, block.size());
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 2));
    left -= n;
  }
  if (!out.flush()) {
    why = "cannot write the engine's temporary file";
    return false;
  }
  return true;
}

// The engine renders the prepared sample through the shifter and the effect
// chain (every stage off) into a WAV file at twice the player's level: the
// sample goes in at half level, so the render comes out at its own. Two wet
// rings of silence behind the sound keep the render's rounding, its fade and
// the grains that wrap to the sample's start out of what is kept.
int GrainPitch(const std::string& input, const SampleFacts& facts, const std::string& output, double semitones,
               bool stretch) {
  const double ratio = std::pow(2.0, semitones / 12.0);
  const long pitch = std::lround(16384.0 * ratio);
  const size_t samples = SampleCount(facts);
  const size_t keep = stretch ? static_cast<size_t>(std::llround(samples * ratio)) : samples;
  // The engine renders straight into the output's temporary file.
  OutputFile file(output);
  // A render needs no sound device: none is opened (not even the silent
  // clock, whose thread the engine's end would wait for).
  SetEnvironment("QPZ_AUDIO", "none", true);
  // A temporary folder of this run: the engine's fixed temporary names must
  // not meet those of another engine of this user.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                       ("qpz-pitch-" + std::to_string(ProcessId()));
  std::filesystem::create_directories(folder, ec);
  if (ec) return Failure("cannot make a temporary folder: " + ec.message());
  SetEngineTempFolder(folder.string());
  ATyp(0);
  if (AInit(0) & 0x01) return Failure("the engine could not get its memory");
  char prepared[256] = {};
  AGetString(prepared, 1);
  // Silence behind the sound: at least one wet ring of render after it, at
  // any ratio.
  const auto pad = static_cast<size_t>(kRingBytes + kRingBytes / 2 / ratio);
  int status = kExitOk;
  std::string why;
  if (!WritePrepared(input, facts, prepared, pad, why)) {
    status = Failure(why);
  } else {
    const double whole = std::round(semitones);
    if (!stretch && whole == semitones && whole >= -12 && whole <= 12) {
      REffekt("Taste", static_cast<int32_t>(whole) + 12);
    } else {
      REffekt("StretchRegler", static_cast<int32_t>(pitch));
    }
    REffekt("StretchMode", stretch ? 1 : 0);
    REffekt("RecordAn", 0);
    // A name too long for the engine renders in the temporary folder and is
    // copied over.
    const bool direct = file.temp().size() <= kRenderNameMax;
    const std::string render = direct ? file.temp() : (folder / "render.wav").string();
    REffekt(render.c_str(), 0);
    if (!KeepRenderHead(render, keep, why)) {
      status = Failure("the engine's render is missing or short: " + why);
    } else if (!direct &&
               !std::filesystem::copy_file(render, file.temp(), std::filesystem::copy_options::overwrite_existing, ec)) {
      status = Failure("cannot write '" + output + "': " + ec.message());
    }
  }
  AEnd();
  std::filesystem::remove_all(folder, ec);
  if (status != kExitOk) return status;
  file.StopIfRequested();
  file.Commit();
  ReportWritten(output, keep);
  return kExitOk;
}

int RunPitch(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  bool grains = false, stretch = false;
  for (const std::string& a : args) {
    if (a == "--grains") {
      grains = true;
    } else if (a == "--stretch") {
      stretch = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return UsageError(kPitch, "unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 3) return UsageError(kPitch, "expected IN.wav OUT.wav SEMITONES");
  const std::string& input = positional[0];
  const std::string& output = positional[1];
  char* end = nullptr;
  const double semitones = std::strtod(positional[2].c_str(), &end);
  if (end == positional[2].c_str() || *end != '\0' || !std::isfinite(semitones)) {
    return UsageError(kPitch, "SEMITONES must be a number, not '" + positional[2] + "'");
  }
  if (semitones < -24.0 || semitones > 24.0) {
    return UsageError(kPitch, "SEMITONES must lie in -24 .. 24, not '" + positional[2] + "'");
  }
  if (input.empty() || output.empty()) return UsageError(kPitch, "file names must not be empty");
  InstallStopHandler();
  SampleFacts facts;
  std::string why;
  if (!ReadMonoFacts(input, facts, why)) return Failure(why);
  if (IsSameFile(input, output)) return OutputIsInput(output);
  if (grains) return GrainPitch(input, facts, output, semitones, stretch);
  return ExactPitch(input, output, semitones, stretch, SampleCount(facts));
}

}  // namespace
}  // namespace qpz::tool
