/*
 * Turns sound files into something the engine can open: 16-bit WAV copies at 44.1 kHz, kept in a
 * cache folder and found again by name. EngineReadable first picks the original or a converted
 * copy, then shortens the path if it is too long. A conversion decodes with libsndfile, resamples
 * with libsoxr and writes to a ".part" file that is renamed when complete. A ".source" record
 * beside the copy lets IsStaleCacheFile check later whether the copy still matches its source.
 */
#include "sample_convert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "command.h"
#include "sample_file.h"
#include "sample_probe.h"

#include "sound_libraries.h"

namespace qpz::tool {
namespace fs = std::filesystem;
namespace {

constexpr int kEngineRate = 44100;

// FNV-1a over the source's full path, size and modification time, so that a
// changed source gets a new copy.
std::string CacheKey(const fs::path& source) {
  // File errors are not reported here: a missing source still yields a key, made from the error
  // values of the calls. Changing the text or the hash changes the names, so existing copies would
  // no longer be found and would count as stale.
  std::error_code ec;
  const std::string text = fs::absolute(source, ec).string() + "|" + std::to_string(fs::file_size(source, ec)) + "|" +
                           std::to_string(fs::last_write_time(source, ec).time_since_epoch().count());
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

#ifdef QPZ_HAVE_SNDFILE
struct Decoded {
  int rate = 0;
  int channels = 0;
  std::vector<float> frames;  // interleaved, channels per frame
};

Decoded Decode(const std::string& path) {
  // libsndfile expects a zeroed format field when it opens a file for reading.
  SF_INFO info{};
  SNDFILE* f = Sndfile().open(path.c_str(), SFM_READ, &info);
  if (!f) throw std::runtime_error(path + ": cannot read it: " + Sndfile().strerror(nullptr));
  Decoded d;
  d.rate = info.samplerate;
  // Channels past the second are dropped, not mixed in: a six-channel file keeps its channels 0
  // and 1.
  const int keep = info.channels >= 2 ? 2 : 1;  // the engine mixes at most two channels
  d.channels = keep;
  std::vector<float> block(static_cast<size_t>(4096) * info.channels);
  for (;;) {
    const sf_count_t n = Sndfile().readf_float(f, block.data(), 4096);
    if (n <= 0) break;
    for (sf_count_t i = 0; i < n; ++i) {
      for (int c = 0; c < keep; ++c) d.frames.push_back(block[static_cast<size_t>(i * info.channels + c)]);
    }
  }
  Sndfile().close(f);
  if (d.frames.empty()) throw std::runtime_error(path + ": it holds no sound");
  return d;
}

// Returns interleaved samples at 44 100 Hz with the channel count of `d`; `path` serves the error
// messages.
std::vector<float> Resample(const Decoded& d, const std::string& path) {
  if (d.rate == kEngineRate) return d.frames;
#ifdef QPZ_HAVE_SOXR
  // libsoxr counts frames per channel, not single samples. One second at 48 000 Hz is 48 000
  // frames in and 48000 * 44100 / 48000 = 44 100 out.
  const size_t inFrames = d.frames.size() / d.channels;
  const size_t outFrames = static_cast<size_t>(std::llround(static_cast<double>(inFrames) * kEngineRate / d.rate));
  std::vector<float> out((outFrames + 16) * d.channels);
  size_t done = 0;
  const soxr_io_spec_t io = Soxr().io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = Soxr().quality_spec(SOXR_HQ, 0);
  const soxr_error_t err = Soxr().oneshot(d.rate, kEngineRate, d.channels, d.frames.data(), inFrames, nullptr,
                                        out.data(), outFrames, &done, &io, &quality, nullptr);
  if (err) throw std::runtime_error(path + ": resampling failed: " + err);
  // `done` is the number of frames really produced, so the unused end of the buffer is cut off.
  out.resize(done * d.channels);
  return out;
#else
  throw std::runtime_error(path + ": it is sampled at " + std::to_string(d.rate) +
                           " Hz and qpz was built without libsoxr, so it cannot resample it to 44100 Hz");
#endif
}

#endif

}  // namespace

// Without `mono` the result has one or two channels as the source has, and the vector does not
// tell which; a caller that needs to know must find out otherwise.
std::vector<float> ReadAt44k(const std::string& path, bool mono) {
#ifdef QPZ_HAVE_SNDFILE
  Decoded d = Decode(path);
  // Mixing before resampling leaves one channel to resample, and the factor 0.5 keeps two
  // full-scale channels within range.
  if (mono && d.channels == 2) {
    std::vector<float> one(d.frames.size() / 2);
    for (size_t i = 0; i < one.size(); ++i) one[i] = 0.5f * (d.frames[2 * i] + d.frames[2 * i + 1]);
    d.frames = std::move(one);
    d.channels = 1;
  }
  return Resample(d, path);
#else
  (void)mono;
  throw std::runtime_error(path + ": qpz was built without libsndfile, so it reads only the WAV files the engine reads");
#endif
}

namespace {
#ifdef QPZ_HAVE_SNDFILE
void Convert(const std::string& source, const std::string& target) {
  const Decoded d = Decode(source);
  const std::vector<float> frames = Resample(d, source);
  std::vector<int16_t> samples(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Full scale is 32768, so 1.0 gives 32768 and is held at 32767, while -1.0 gives -32768 and
    // fits. The limits must come before the cast, as a value outside 16 bits has no defined
    // conversion.
    const double v = std::nearbyint(static_cast<double>(frames[i]) * 32768.0);
    samples[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  }
  if (!WriteWav16(target, d.channels, samples)) throw std::runtime_error(target + ": cannot write it");
}
#endif

}  // namespace

bool CanConvertFormats() {
#ifdef QPZ_HAVE_SNDFILE
  return true;
#else
  return false;
#endif
}

// Both libraries are needed, since the samples to resample come from libsndfile's decoder.
bool CanResample() {
#if defined(QPZ_HAVE_SNDFILE) && defined(QPZ_HAVE_SOXR)
  return true;
#else
  return false;
#endif
}

// Reads the header facts without decoding the sound. `facts` is changed only when the result is
// true.
bool ReadSourceFacts(const std::string& path, SourceFacts& facts) {
#ifdef QPZ_HAVE_SNDFILE
  // Without the library nothing can be said here; a conversion names it.
  const SndfileCalls* sf = nullptr;
  try {
    sf = &Sndfile();
  } catch (const std::runtime_error&) {
    return false;
  }
  SF_INFO info{};
  SNDFILE* f = sf->open(path.c_str(), SFM_READ, &info);
  if (!f) return false;
  sf->close(f);
  facts.rate = info.samplerate;
  facts.channels = info.channels;
  facts.frames = info.frames;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: facts.depth = "8-bit"; break;
    case SF_FORMAT_PCM_16: facts.depth = "16-bit"; break;
    case SF_FORMAT_PCM_24: facts.depth = "24-bit"; break;
    case SF_FORMAT_PCM_32: facts.depth = "32-bit"; break;
    case SF_FORMAT_FLOAT: facts.depth = "32-bit float"; break;
    case SF_FORMAT_DOUBLE: facts.depth = "64-bit float"; break;
    case SF_FORMAT_VORBIS: facts.depth = "Vorbis"; break;
    default: facts.depth = "coded"; break;
  }
  return true;
#else
  (void)path;
  (void)facts;
  return false;
#endif
}

// The first variable that is set and not empty wins. The folder is only named here; the callers
// that write to it create it.
std::string CacheDir() {
  if (const char* d = std::getenv("QPZ_CACHE"); d && *d) return d;
  if (const char* d = std::getenv("XDG_CACHE_HOME"); d && *d) return (fs::path(d) / "qpz").string();
  if (const char* d = std::getenv("HOME"); d && *d) return (fs::path(d) / ".cache" / "qpz").string();
  std::error_code ec;
  return (fs::temp_directory_path(ec) / "qpz-cache").string();
}

std::string ShortEnginePath(const std::string& path) {
  if (path.size() <= kEnginePathMax) return path;
  std::error_code ec;
  // A relative path holds only as long as the working folder stays the same.
  const std::string relative = fs::relative(path, ec).string();
  if (!ec && !relative.empty() && relative.size() <= kEnginePathMax) return relative;
  // A link with a short name in the cache folder stands for the file.
  const fs::path dir = CacheDir();
  const fs::path link = dir / ("link-" + CacheKey(path) + fs::path(path).extension().string());
  fs::create_directories(dir, ec);
  // symlink_status looks at the link itself, so a dangling link counts as present and is not
  // created again. The target is made absolute because a relative one would be resolved from the
  // cache folder.
  if (!fs::exists(fs::symlink_status(link, ec))) fs::create_symlink(fs::absolute(path, ec), link, ec);
  // Errors of the steps above are ignored until here; this check follows the link and so catches a
  // failed creation as well as a missing file.
  if (link.string().size() > kEnginePathMax || !fs::exists(link, ec)) {
    throw std::runtime_error(path + ": the path is longer than the " + std::to_string(kEnginePathMax) +
                             " characters the engine takes, and no shorter link could be made in " + dir.string());
  }
  return link.string();
}

namespace {
bool gNativeRates = false;

// Beside each copy, the absolute path of its source, so that a stale copy
// can be told (qpz cache clean).
void RecordSource(const fs::path& copy, const std::string& source) {
  std::error_code ec;
  // A failed write is not reported; without a readable record IsStaleCacheFile calls the copy
  // stale, and it can be made again from the source.
  std::ofstream out(copy.string() + ".source", std::ios::binary | std::ios::trunc);
  out << fs::absolute(source, ec).string();
}

// A file that several sample lines name is noted once.
void NoteOnce(const std::string& path, const std::string& line) {
  static std::set<std::string> noted;
  if (noted.insert(path).second) Note(line);
}
}  // namespace

// `which` is 'l' or 'r' for one side; other values average the two. Samples are taken in pairs, so
// the source needs at least two channels.
std::string ChannelCopy(const std::string& path, char which) {
  const fs::path dir = CacheDir();
  const char* word = which == 'l' ? "left" : which == 'r' ? "right" : "mix";
  const fs::path target = dir / (fs::path(path).stem().string() + "-" + CacheKey(path) + "-" + word + ".wav");
  std::error_code ec;
  if (fs::exists(target, ec)) return target.string();
  const std::vector<float> stereo = ReadAt44k(path, false);
  std::vector<int16_t> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) {
    const float l = stereo[2 * i], r = stereo[2 * i + 1];
    const double v = std::nearbyint((which == 'l' ? l : which == 'r' ? r : 0.5f * (l + r)) * 32768.0);
    mono[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  }
  fs::create_directories(dir, ec);
  // The final name appears only once the file is complete, because the fs::exists test above takes
  // a file of that name as finished.
  const fs::path part = target.string() + ".part";
  if (!WriteMonoWav(part.string(), mono)) throw std::runtime_error(target.string() + ": cannot write it");
  fs::rename(part, target, ec);
  if (ec) throw std::runtime_error("cannot store " + target.string() + ": " + ec.message());
  RecordSource(target, path);
  // Noted by the copy's name and not the source's, so the left and right copies of one file each
  // get their line.
  NoteOnce(target.string(), "qpz: " + path + ": its " + (which == 'm' ? std::string("channels mixed") : std::string(word) + " channel") + " as a mono copy: " + target.string());
  return target.string();
}

std::string EngineReadable(const std::string& path, bool upsampleLowRates) {
  // Shortening comes last because the path of a cached copy can itself be too long for the engine.
  return ShortEnginePath(ConvertedIfNeeded(path, upsampleLowRates));
}

// Affects only files the engine can read as they are; a file that needs conversion is still
// brought to 44 100 Hz.
void KeepNativeRates(bool keep) { gNativeRates = keep; }

bool IsStaleCacheFile(const std::string& file) {
  const fs::path p(file);
  const std::string name = p.filename().string();
  std::error_code ec;
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return true;
  if (name.rfind("link-", 0) == 0) return !fs::exists(p, ec);  // a link whose file is gone
  // ".source" has 7 characters: "a.wav.source" belongs to "a.wav" and is stale once that copy is
  // gone.
  if (p.extension() == ".source") return !fs::exists(p.parent_path() / name.substr(0, name.size() - 7), ec);
  if (p.extension() != ".wav") return false;
  // A copy is stale when its record is missing or empty, when the source is gone, or when the
  // source's present key is not in the name. The search also finds keys followed by "-left",
  // "-right" or "-mix".
  std::ifstream in(file + ".source", std::ios::binary);
  std::string source;
  if (!std::getline(in, source) || !fs::exists(source, ec)) return true;
  // The key in the copy's name is that of the source's path, size and time
  // when the copy was made.
  return name.find("-" + CacheKey(source)) == std::string::npos;
}

std::string ConvertedIfNeeded(const std::string& path, bool upsampleLowRates) {
  SampleProbe probe = ProbeSample(path);
  switch (probe.kind) {
    case SampleProbe::kMissing:
      throw std::runtime_error(path + ": cannot open it: " + probe.reason);
    case SampleProbe::kEmpty:
      throw std::runtime_error(path + ": it holds no sound");
    case SampleProbe::kCompressed:
      return path;
    case SampleProbe::kEngineWav: {
      // The engine plays 22 050 and 11 025 Hz by repeating each sample,
      // which leaves images of the sound near 20 kHz: upsampled instead.
      std::vector<uint8_t> head;
      int64_t bytes = 0;
      // An unreadable header gives rate 0, and the file is then passed to the engine unchanged.
      const int rate = ReadFileHead(path, 512, head, bytes) ? WavHeaderRate(head) : 0;
      if (!upsampleLowRates || gNativeRates || !CanResample() || rate == 44100 || rate <= 0) return path;
      // Replaces the probe's reason, which the notes below print in brackets after the path.
      probe.reason = std::to_string(rate) + " Hz, which the engine plays by repeating samples";
      break;
    }
    case SampleProbe::kNeedsConversion:
      break;
  }
#ifdef QPZ_HAVE_SNDFILE
  const fs::path dir = CacheDir();
  const fs::path target = dir / (fs::path(path).stem().string() + "-" + CacheKey(path) + ".wav");
  std::error_code ec;
  // The key covers the source's size and time, so a copy under this name needs no further
  // comparison.
  if (fs::exists(target, ec)) {
    NoteOnce(path, "qpz: " + path + " (" + probe.reason + "): using its 16-bit 44.1 kHz copy " + target.string());
    return target.string();
  }
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create the cache folder " + dir.string() + ": " + ec.message());
  const fs::path part = target.string() + ".part";
  try {
    Convert(path, part.string());
  } catch (...) {
    // Removes the half-written file before the error goes on to the caller.
    fs::remove(part, ec);
    throw;
  }
  fs::rename(part, target, ec);
  if (ec) throw std::runtime_error("cannot store " + target.string() + ": " + ec.message());
  RecordSource(target, path);
  NoteOnce(path, "qpz: " + path + " (" + probe.reason + "): converted once to 16-bit 44.1 kHz: " + target.string());
  return target.string();
#else
  throw std::runtime_error(path + ": the engine cannot read it (" + probe.reason +
                           ") and qpz was built without libsndfile; convert it to a 16-bit 44.1 kHz WAV first");
#endif
}

}  // namespace qpz::tool
