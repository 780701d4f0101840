/*
 * Works out the output format from the file name and options, and converts a finished mix to it.
 * FormatForFile throws on combinations that cannot be written, so the OutputFormat it returns is
 * one that EncodeMix can rely on. EncodeMix reads the mix as blocks of stereo floats, sends them
 * through Resampler and writes what comes out, until both the input and the resampler are empty.
 * The optional libraries are chosen at build time: without libsndfile, FormatForFile lets only the
 * engine's own format through and EncodeMix just throws.
 */
#include "mix_encode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "sound_libraries.h"

namespace qpz::tool {
namespace {

constexpr int kEngineRate = 44100;
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

std::string Lower(std::string text) {
  // tolower is defined only for unsigned char values and EOF, so a negative char, as in a UTF-8
  // name, has to be converted first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

#ifdef QPZ_HAVE_SNDFILE
// Lets unique_ptr close the handle on every way out of EncodeMix, exceptions included. It is not
// called for a null handle, so a failed open needs no special case.
struct SndFileCloser {
  void operator()(SNDFILE* f) const { Sndfile().close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// Depth has no effect on Ogg, and FLAC knows only 24 bits or else 16, because FormatForFile has
// already refused float FLAC. WAV leaves the switch and is built below it.
int SndFormat(const OutputFormat& f) {
  switch (f.container) {
    case OutputFormat::kOgg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case OutputFormat::kFlac:
      return SF_FORMAT_FLAC | (f.depth == OutputFormat::k24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    case OutputFormat::kWav:
      break;
  }
  const int depth = f.depth == OutputFormat::k24 ? SF_FORMAT_PCM_24
                    : f.depth == OutputFormat::k32Float ? SF_FORMAT_FLOAT
                                                        : SF_FORMAT_PCM_16;
  return SF_FORMAT_WAV | depth;
}

// Turns blocks of 44.1 kHz frames into blocks at the output's rate.
class Resampler {
 public:
  explicit Resampler(int rate) : rate_(rate) {
#ifdef QPZ_HAVE_SOXR
    // At the engine's rate no soxr object is made; Process then only copies, and the destructor
    // finds a null pointer.
    if (rate_ == kEngineRate) return;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = Soxr().io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = Soxr().quality_spec(SOXR_HQ, 0);
    // The 2 is the channel count: frames are interleaved left and right in one float buffer.
    soxr_ = Soxr().create(kEngineRate, rate_, 2, &error, &io, &quality, nullptr);
    if (error != nullptr) throw std::runtime_error(std::string("cannot resample: ") + error);
#endif
  }
  ~Resampler() {
#ifdef QPZ_HAVE_SOXR
    if (soxr_ != nullptr) Soxr().destroy(soxr_);
#endif
  }
  // The object owns its soxr handle, so a copy would destroy the same handle twice.
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // `in` holds `frames` frames (0 at the end, to drain); the result goes to `out`.
  void Process(const std::vector<float>& in, size_t frames, std::vector<float>& out) {
    if (rate_ == kEngineRate) {
      // Only the first `frames` frames are taken, as the caller's block keeps its full size even
      // after a short read.
      out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(frames * 2));
      return;
    }
#ifdef QPZ_HAVE_SOXR
    // Room for the expected frames plus 1024 spare, times two channels. For 8192 frames going to
    // 48000 Hz that is 8916 + 1024 = 9940 frames, or 19880 floats. While draining, with 0 frames
    // in, each call has room for 1024 frames.
    out.resize((frames * static_cast<size_t>(rate_) / kEngineRate + 1024) * 2);
    size_t done = 0;
    // A null input tells soxr that no more will come, so it hands out what it still holds.
    const soxr_error_t error =
        Soxr().process(soxr_, frames > 0 ? in.data() : nullptr, frames, nullptr, out.data(), out.size() / 2, &done);
    if (error != nullptr) throw std::runtime_error(std::string("cannot resample: ") + error);
    // Cut to what was really produced. This can be nothing even in mid-stream, while the resampler
    // is still filling up.
    out.resize(done * 2);
#endif
  }

 private:
  int rate_;
#ifdef QPZ_HAVE_SOXR
  soxr_t soxr_ = nullptr;
#endif
};
#endif

}  // namespace

OutputFormat FormatForFile(const std::string& path, const std::string& bits, int rate) {
  OutputFormat f;
  // "-" has no extension to go by and is treated as WAV.
  const std::string extension = path == "-" ? ".wav" : Lower(std::filesystem::path(path).extension().string());
  if (extension == ".flac") {
    f.container = OutputFormat::kFlac;
  } else if (extension == ".ogg" || extension == ".oga") {
    f.container = OutputFormat::kOgg;
  } else if (extension != ".wav") {
    throw std::runtime_error(path + ": qpz writes .wav, .flac and .ogg files, not " +
                             (extension.empty() ? std::string("files without an extension") : "'" + extension + "'") +
                             "; name the output for the format you want");
  }
  // Empty text and "16" both pass through here and leave the default depth of 16 bits.
  if (bits == "24") {
    f.depth = OutputFormat::k24;
  } else if (bits == "32f") {
    f.depth = OutputFormat::k32Float;
  } else if (!bits.empty() && bits != "16") {
    throw std::runtime_error("--bits takes 16, 24 or 32f, not '" + bits + "'");
  }
  if (f.container == OutputFormat::kFlac && f.depth == OutputFormat::k32Float) {
    throw std::runtime_error(path + ": FLAC holds 16 or 24 bits, not float; write a .wav for --bits 32f");
  }
  // Looks at the text and not at f.depth, so that an explicit "16" is refused for Ogg as well.
  if (f.container == OutputFormat::kOgg && !bits.empty()) {
    throw std::runtime_error(path + ": Ogg Vorbis has no bit depth; leave out --bits");
  }
  // Zero means that no rate was given and keeps the default of 44100.
  if (rate != 0) {
    if (rate < kMinRate || rate > kMaxRate) {
      throw std::runtime_error("--rate takes a sample rate from 8000 to 192000 Hz, not " + std::to_string(rate));
    }
    f.rate = rate;
  }
#ifndef QPZ_HAVE_SNDFILE
  if (!IsEngineFormat(f)) {
    throw std::runtime_error(path + ": qpz was built without libsndfile, so it writes only 16-bit 44.1 kHz WAV files");
  }
#endif
#ifndef QPZ_HAVE_SOXR
  if (f.rate != kEngineRate) {
    throw std::runtime_error("qpz was built without libsoxr, so it renders at 44100 Hz only");
  }
#endif
  return f;
}

bool IsEngineFormat(const OutputFormat& f) {
  return f.container == OutputFormat::kWav && f.depth == OutputFormat::k16 && f.rate == kEngineRate;
}

std::string FormatName(const OutputFormat& f) {
  char rate[32];
  // %g drops trailing zeros: 44100 prints as "44.1 kHz" and 48000 as "48 kHz".
  std::snprintf(rate, sizeof rate, "%g kHz", f.rate / 1000.0);
  if (f.container == OutputFormat::kOgg) return std::string("Ogg Vorbis ") + rate;
  const char* depth = f.depth == OutputFormat::k24 ? "24-bit" : f.depth == OutputFormat::k32Float ? "32-bit float" : "16-bit";
  return std::string(depth) + " " + rate + (f.container == OutputFormat::kFlac ? " FLAC" : " WAV");
}

void EncodeMix(const std::string& mix, const std::string& out, const OutputFormat& format) {
#ifdef QPZ_HAVE_SNDFILE
  // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
  SF_INFO inInfo{};
  SndFile in(Sndfile().open(mix.c_str(), SFM_READ, &inInfo));
  // After a failed open there is no handle; a null one asks libsndfile for the error of that open.
  if (!in) throw std::runtime_error(mix + ": cannot read the mix: " + Sndfile().strerror(nullptr));
  SF_INFO outInfo{};
  outInfo.samplerate = format.rate;
  outInfo.channels = 2;
  outInfo.format = SndFormat(format);
  SndFile file(Sndfile().open(out.c_str(), SFM_WRITE, &outInfo));
  if (!file) throw std::runtime_error(out + ": cannot write it: " + Sndfile().strerror(nullptr));
  // Resampling may overshoot full scale: clip rather than wrap round.
  Sndfile().command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  Resampler resampler(format.rate);
  constexpr sf_count_t kFrames = 8192;
  std::vector<float> block(kFrames * 2), converted;
  for (;;) {
    const sf_count_t n = Sndfile().readf_float(in.get(), block.data(), kFrames);
    // At the end of the mix this passes 0 frames, which makes the resampler drain.
    resampler.Process(block, static_cast<size_t>(std::max<sf_count_t>(n, 0)), converted);
    const sf_count_t frames = static_cast<sf_count_t>(converted.size() / 2);
    // Zero frames are skipped and do not end the loop, because the resampler may give nothing
    // until it has read more. A count short of `frames` means the write failed.
    if (frames > 0 && Sndfile().writef_float(file.get(), converted.data(), frames) != frames) {
      throw std::runtime_error(out + ": cannot write it: " + Sndfile().strerror(file.get()));
    }
    // At the engine's rate nothing is held back, so the first empty read ends the loop. When
    // resampling, the loop goes on with empty input until a call yields no more frames; stopping
    // earlier would cut off the end of the mix.
    if (n <= 0 && (format.rate == kEngineRate || frames == 0)) break;
  }
  if (Sndfile().error(file.get()) != SF_ERR_NO_ERROR) throw std::runtime_error(out + ": " + Sndfile().strerror(file.get()));
#else
  (void)mix;
  (void)out;
  (void)format;
  throw std::runtime_error("qpz was built without libsndfile");
#endif
}

}  // namespace qpz::tool
