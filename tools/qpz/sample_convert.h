// Converts sample files the engine cannot read (other rates, 24-bit, float,
// extensible WAV, FLAC, Ogg) into cached 16-bit 44.1 kHz WAV copies, through
// libsndfile and libsoxr when qpz was built with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::tool {

// True when qpz can read formats beyond the engine's (built with libsndfile);
// resampling also needs libsoxr.
bool CanConvertFormats();
bool CanResample();

// What libsndfile reads from a file qpz would convert: its own rate,
// channels and length. False without libsndfile or when it cannot read it.
struct SourceFacts {
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;
  std::string depth;  // "16-bit", "24-bit", "32-bit float", "Vorbis", ...
};
bool ReadSourceFacts(const std::string& path, SourceFacts& facts);

// The sound of `path` at 44.1 kHz, interleaved floats (full scale 1): its
// first two channels, or, with `mono`, those mixed to one. Needs libsndfile,
// and libsoxr for other rates; throws std::runtime_error naming the file.
std::vector<float> ReadAt44k(const std::string& path, bool mono);

// A mono copy (in the cache folder, made once) of the stereo file `path`:
// its left channel ('l'), its right one ('r') or both mixed ('m'). Throws
// std::runtime_error.
std::string ChannelCopy(const std::string& path, char which);

// The folder of converted copies: $QPZ_CACHE, else $XDG_CACHE_HOME/qpz, else
// ~/.cache/qpz, else the temporary folder.
std::string CacheDir();

// The longest file name a play request holds (222 characters with its zero).
constexpr size_t kEnginePathMax = 221;

// A file the engine reads for `path`, by a name of at most kEnginePathMax
// characters: ConvertedIfNeeded, then ShortEnginePath. Throws
// std::runtime_error with a message naming the file when it cannot.
// `upsampleLowRates` also converts 22 050 and 11 025 Hz WAV files (for play
// requests; the drum machine resamples its sounds itself).
std::string EngineReadable(const std::string& path, bool upsampleLowRates = false);
// True for a file of the cache folder that no source needs any longer: a
// copy whose source is gone or changed, or was made without a record of it,
// a link to nothing, a leftover ".part".
bool IsStaleCacheFile(const std::string& file);

// 22 050 and 11 025 Hz WAV files of play requests go to the engine as they
// stand (it plays them by repeating samples) instead of upsampled copies
// (--native-rates).
void KeepNativeRates(bool keep);
// `path` itself when the engine reads it (at 44.1 kHz, or at 22 050 or
// 11 025 Hz with KeepNativeRates), else its converted copy (made once,
// reused while the source keeps its size and time). Says on stderr when
// it converts or uses a copy.
std::string ConvertedIfNeeded(const std::string& path, bool upsampleLowRates = false);
// `path` when it is short enough, else a shorter name for the same file: the
// path relative to the current folder, or a link in the cache folder.
std::string ShortEnginePath(const std::string& path);

}  // namespace qpz::tool
