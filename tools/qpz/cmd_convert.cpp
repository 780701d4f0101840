// qpz convert: a WAV file into the compressed sample format.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "sample_convert.h"
#include "sample_probe.h"
#include "song_values.h"
#include "output_file.h"
#include "play_file.h"
#include "formats/compressed_layout.h"
#include "formats/header_rules.h"
#include "qpz32d5.h"
#include "sample_file.h"

namespace qpz::tool {
namespace {

// kConvert needs this address, and the body needs kConvert for its usage errors.
int RunConvert(const std::vector<std::string>& args);

const Command kConvert = {
    "convert", "convert a sound file into the compressed sample format",
    "Usage: qpz convert IN OUT [--gain DB]\n"
    "\n"
    "Writes OUT as the compressed sample form of IN, as the engine's converter\n"
    "does. The format holds 16-bit mono samples at 44100 Hz, the rate the engine\n"
    "plays every compressed sample at: a 16-bit mono 44.1 kHz WAV is coded as it\n"
    "stands; any other file (another rate, stereo, 8-, 24-bit or float WAV,\n"
    "FLAC, Ogg) is read with libsndfile, its channels mixed to mono and its rate\n"
    "converted with libsoxr first, and qpz says what it did. Samples beyond\n"
    "+/-16382 saturate: qpz counts them and names the --gain that keeps them.\n"
    "OUT records its own name as given, cut to 126 characters. Names may have\n"
    "at most 259 characters.\n"
    "\n"
    "Prints the sample count, the output size and the compression ratio.\n"
    "\n"
    "Options:\n"
    "  --gain DB   raise or lower the input by DB (-60 to 24) first\n"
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
  // The size test comes first so that the length byte at index 4 can be read.
  if (image.size() < 5 || !HasCompressedMagic(image.data(), image.size())) return false;
  const int oldLength = image[4];
  // Everything from this offset on is carried over unchanged; only the length byte and the name
  // before it are rebuilt. The check below keeps the offset inside the image.
  const size_t rest = static_cast<size_t>(RateCodeOffset(oldLength));
  if (oldLength < 1 || rest > image.size()) return false;
  const size_t kept = std::min(name.size(), static_cast<size_t>(kTextinfoMax));
  std::vector<uint8_t> renamed(image.begin(), image.begin() + 4);
  // The length byte counts the closing zero too: the name 'a.qpz' is stored as 6, its five
  // characters and a 0. This is also why a stored length below 1 is refused above.
  renamed.push_back(static_cast<uint8_t>(kept + 1));
  renamed.insert(renamed.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(kept));
  renamed.push_back(0);
  renamed.insert(renamed.end(), image.begin() + static_cast<std::ptrdiff_t>(rest), image.end());
  // image is replaced only now, so a false return leaves it as it was.
  image = std::move(renamed);
  return true;
}

// The largest value the compressed format holds.
constexpr int kFormatPeak = 16382;

// The 16-bit samples of a plain 16-bit mono WAV file's data.
std::vector<int16_t> PlainSamples(const std::string& path, const SampleFacts& f) {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> samples;
  if (!ReadWholeFile(path, bytes)) throw std::runtime_error("cannot read '" + path + "': " + ReadFailure(path));
  // A header may claim more data than the file has, so the end is cut to the bytes really read. An
  // odd byte left at the end is dropped by the loop.
  const size_t end = std::min(bytes.size(), static_cast<size_t>(f.dataOffset) + static_cast<size_t>(f.dataBytes));
  for (size_t i = static_cast<size_t>(f.dataOffset); i + 1 < end; i += 2) {
    // Low byte first: 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes 65535, which the cast turns
    // into -1.
    samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

// What reading a file through libsndfile did to it, for the note.
std::string WhatWasDone(int rate, int channels, int bits, bool isWav) {
  std::vector<std::string> done;
  // A rate of 0 means it is not known, and then nothing is said about it. A 48000 Hz stereo 24-bit
  // WAV gives 'resampled from 48000 Hz to 44100 Hz, its two channels mixed to mono, made 16-bit'.
  if (rate != 44100 && rate > 0) done.push_back("resampled from " + std::to_string(rate) + " Hz to 44100 Hz");
  if (channels == 2) done.push_back("its two channels mixed to mono");
  if (channels > 2) done.push_back("its first two of " + std::to_string(channels) + " channels mixed to mono");
  if (!isWav || bits != 16) done.push_back("made 16-bit");
  std::string text;
  for (size_t i = 0; i < done.size(); ++i) text += (i == 0 ? "" : ", ") + done[i];
  return text;
}

// Codes the 16-bit mono WAV `source` into OUT. The converter writes into a
// scratch file of the temporary folder; the result goes to a temporary file
// beside OUT, with the name OUT as given recorded in it, and replaces OUT
// only when complete.
int Encode(const std::string& source, const std::string& out, int dataBytes) {
  if (out.size() > static_cast<size_t>(kTextinfoMax))
    Note("qpz convert: note: the name stored in the file is cut to " + std::to_string(kTextinfoMax) + " characters");
  // Of the two OutputFile objects here only this one is committed; scratch just lends its
  // temporary path to the converter.
  OutputFile file(out);
  std::error_code ec;
  OutputFile scratch((std::filesystem::temp_directory_path(ec) / "qpz-convert.qpz").string());
  // The converter reports nothing, so success is seen in the file it leaves.
  W2P(source.c_str(), scratch.temp().c_str());
  // The result is read back into memory because the converter recorded a name of its own choosing
  // of path, and WithStoredName must put OUT in its place. An unreadable file or one without a
  // valid header is the sign of a failed conversion.
  std::vector<uint8_t> written;
  if (!ReadWholeFile(scratch.temp(), written) || !WithStoredName(written, out))
    return Failure("cannot convert '" + source + "'");
  if (!WriteWholeFile(file.temp(), written)) return Failure("cannot write '" + out + "'");
  // The last point to act on a requested stop while an earlier OUT is still in place; it must stay
  // before Commit.
  file.StopIfRequested();
  file.Commit();
  // Measured after the name was replaced, so it is the size of OUT itself. It cannot be 0 here,
  // since WithStoredName has accepted the image. As an example, 88200 data bytes coded into 22050
  // print as 44100 samples and 4.00:1.
  const int64_t writtenBytes = static_cast<int64_t>(written.size());
  std::printf("%s: %d samples, %lld bytes (%.2f:1 against %d data bytes)\n", out.c_str(), dataBytes / 2,
              static_cast<long long>(writtenBytes), static_cast<double>(dataBytes) / static_cast<double>(writtenBytes),
              dataBytes);
  return kExitOk;
}

// Codes `samples` (the sound of `in`) after the gain, and says how many
// saturate in the format. `asTheyStand` codes `in` itself when no gain
// changes them.
int ConvertSamples(const std::string& in, const std::string& out, std::vector<int16_t> samples, double gainDb,
                   bool asTheyStand) {
  if (samples.empty()) return Failure("'" + in + "' holds no sample data the engine can find");
  // Decibels to a factor on the amplitude: -6 dB gives about 0.501 and 0 dB exactly 1.
  const double gain = std::pow(10.0, gainDb / 20);
  int peak = 0;
  size_t beyond = 0;
  for (int16_t& v : samples) {
    // The clamp has to come before the cast, as converting a double outside the range of int16_t
    // is undefined.
    const double scaled = std::clamp(std::nearbyint(v * gain), -32768.0, 32767.0);
    v = static_cast<int16_t>(scaled);
    // Taken as int, because the absolute value of -32768 does not fit in 16 bits.
    peak = std::max(peak, std::abs(static_cast<int>(v)));
    beyond += std::abs(static_cast<int>(v)) > kFormatPeak;
  }
  // The advice lowers the present gain by the excess, rounded up to a tenth of a dB. With no gain
  // and a peak of 20000, the excess over 16382 is about 1.73 dB, so --gain -1.8 is named, which
  // brings the peak to about 16257.
  if (beyond > 0) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "qpz convert: note: %zu of %zu samples are beyond the format's +/-%d and saturate; --gain %.1f keeps "
                  "them",
                  beyond, samples.size(), kFormatPeak,
                  gainDb - std::ceil(200.0 * std::log10(peak / static_cast<double>(kFormatPeak))) / 10.0);
    Note(text);
  }
  const int dataBytes = static_cast<int>(samples.size() * 2);
  // Without a gain the samples equal those in the file, so the converter can read IN directly and
  // no scratch WAV is needed.
  if (asTheyStand && gainDb == 0) return Encode(in, out, dataBytes);
  std::error_code ec;
  OutputFile mono((std::filesystem::temp_directory_path(ec) / "qpz-convert.wav").string());
  if (!WriteMonoWav(mono.temp(), samples)) return Failure("cannot write a scratch file for '" + in + "'");
  // mono has to live until Encode returns, because the converter reads its temporary file there.
  return Encode(mono.temp(), out, dataBytes);
}

// Another rate, channels, depth or format: read through libsndfile and
// libsoxr into 16-bit mono 44.1 kHz first.
int ConvertThroughLibraries(const std::string& in, const std::string& out, int rate, const SampleFacts& f,
                            double gainDb) {
  SourceFacts facts;
  ReadSourceFacts(in, facts);
  const std::vector<float> sound = ReadAt44k(in, true);
  std::vector<int16_t> samples(sound.size());
  for (size_t i = 0; i < sound.size(); ++i) {
    // Full scale in the float samples is 1.0: 0.5 becomes 16384, while 1.0 would be 32768 and is
    // held at 32767.
    samples[i] = static_cast<int16_t>(std::clamp(std::nearbyint(sound[i] * 32768.0), -32768.0, 32767.0));
  }
  // The rate from the WAV header stands in when the library facts have none. A WAV marked
  // unsupported is passed as not a WAV, so the note says 'made 16-bit' whatever depth its header
  // gives.
  const std::string done = WhatWasDone(facts.rate > 0 ? facts.rate : rate, facts.channels, f.bitsPerSample,
                                       f.kind == kKindWav && !f.unsupported);
  if (!done.empty()) Note("qpz convert: note: '" + in + "': " + done);
  // The last argument is false because IN is not in a form the converter can take as it stands, so
  // a scratch WAV is written even without a gain.
  return ConvertSamples(in, out, std::move(samples), gainDb, false);
}

// Checks the arguments, then the head of IN, and picks one of three ways: a plain WAV through
// PlainSamples, other readable files through the libraries when those are available, and what is
// left straight to Encode if it is a supported WAV with data.
int RunConvert(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  double gainDb = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--gain") {
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], &gainDb) || gainDb < -60 || gainDb > 24) {
        return UsageError(kConvert, "--gain takes a level in dB from -60 to 24, such as '--gain -3.5'");
      }
      // Steps over the level, so that the '-3.5' of '--gain -3.5' is not taken for an unknown
      // option.
      ++i;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError(kConvert, "unknown option '" + args[i] + "'");
    } else {
      // A lone '-' also lands here, as the option test asks for more than one character.
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return UsageError(kConvert, "expected IN OUT");
  const std::string& in = files[0];
  const std::string& out = files[1];
  if (in.empty() || out.empty()) return UsageError(kConvert, "file names must not be empty");
  if (in.size() > kNameMax || out.size() > kNameMax) return UsageError(kConvert, "file names may have at most 259 characters");

  InstallStopHandler();
  std::vector<uint8_t> bytes;
  int64_t fileBytes = 0;
  // Only the head is loaded for the decisions below; fileBytes carries the size of the whole file
  // to ParseSampleHead.
  if (!ReadFileHead(in, kSampleHeadBytes, bytes, fileBytes)) return Failure("cannot read '" + in + "': " + ReadFailure(in));
  // Refused here, before Encode or ConvertSamples sets up any output or scratch file.
  if (IsSameFile(in, out)) return OutputIsInput(out);
  const SampleFacts f = ParseSampleHead(bytes.data(), bytes.size(), fileBytes);
  if (f.kind == kKindCompressed) return Failure("'" + in + "' is already a compressed sample");
  const int rate = WavHeaderRate(bytes);
  // All of these must hold for the data to be coded unchanged; a 48000 Hz file that is otherwise
  // the same is not plain.
  const bool plain = f.kind == kKindWav && !f.unsupported && f.channels == 1 && f.bitsPerSample == 16 && rate == 44100;
  const SampleProbe probe = ProbeSample(in);
  // This compares the exact wording of the probe's reason, so that text and this line must change
  // together.
  const bool readable = probe.kind == SampleProbe::kEngineWav || (probe.kind == SampleProbe::kNeedsConversion &&
                                                                  probe.reason != "not a WAV file");
  if (!plain && readable && CanConvertFormats()) return ConvertThroughLibraries(in, out, rate, f, gainDb);
  if (plain) return ConvertSamples(in, out, PlainSamples(in, f), gainDb, true);
  // The converter codes the file's data as they stand; other formats need a
  // 16-bit mono 44.1 kHz WAV made first.
  const std::string makeOne = "; make a 16-bit mono 44.1 kHz WAV of it first, for example with 'sox " + in +
                              " -b 16 -c 1 -r 44100 mono.wav'";
  // The kind is tested first, since the format fields used below describe a WAV header.
  if (f.kind != kKindWav) return Failure("'" + in + "' is not a WAV file" + makeOne);
  if (f.unsupported) return Failure("'" + in + "' is not PCM" + makeOne);
  // One 16-bit sample takes two bytes, so anything less would code nothing.
  if (f.dataBytes < 2) return Failure("'" + in + "' holds no sample data the engine can find");
  if (f.channels != 1 || f.bitsPerSample != 16)
    Note("qpz convert: note: '" + in + "' is " + std::to_string(f.bitsPerSample) + "-bit with " + std::to_string(f.channels) +
         " channel(s); its data are coded as 16-bit mono");
  // The data are counted as 16-bit mono whatever the header says: 1000 bytes of 16-bit stereo,
  // which is 250 frames, are reported as 500 samples.
  return Encode(in, out, f.dataBytes);
}

}  // namespace
}  // namespace qpz::tool
