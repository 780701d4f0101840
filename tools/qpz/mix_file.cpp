/*
 * Changes a 16-bit WAV mix in place and measures its samples, block by block, so that memory use
 * does not grow with the length of the mix. Offsets count data bytes, and the helpers add the
 * header size. FoldTail and DropLead first move or mix the samples, then close their stream and
 * let SetDataBytes cut the file and correct its header; ScaleMix keeps the length and leaves the
 * header alone. PeakOf and CountClipped only read, both through ForEachBlock.
 */
#include "mix_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "formats/byte_fields.h"
#include "formats/wav_header.h"

namespace qpz::tool {
namespace {

// Must stay even, or a 16-bit sample would be split between two blocks.
constexpr int64_t kBlock = 1 << 16;

// Goes by the size of the file, not by the header's fields. A file that holds just the header
// gives 0; a missing or shorter one throws.
int64_t DataBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size < static_cast<uintmax_t>(kWavHeaderBytes)) throw std::runtime_error(path + ": the mix is missing");
  return static_cast<int64_t>(size) - kWavHeaderBytes;
}

// Cuts the file to `dataBytes` of data and writes the new sizes into its header.
void SetDataBytes(const std::string& path, int64_t dataBytes) {
  std::error_code ec;
  std::filesystem::resize_file(path, static_cast<uintmax_t>(kWavHeaderBytes + dataBytes), ec);
  if (ec) throw std::runtime_error(path + ": cannot cut the mix: " + ec.message());
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  uint8_t field[4];
  // The RIFF size at byte 4 leaves out the first 8 bytes of the file: a 44-byte header with 1000
  // data bytes stores 1036.
  StoreLe32(field, static_cast<uint32_t>(dataBytes + kWavHeaderBytes - 8));
  f.seekp(4);
  f.write(reinterpret_cast<const char*>(field), 4);
  StoreLe32(field, static_cast<uint32_t>(dataBytes));
  // Byte 40 is where a plain 44-byte header keeps the size of its data chunk.
  f.seekp(40);
  f.write(reinterpret_cast<const char*>(field), 4);
  // Stream errors stick, so this one test also catches a failed open, seek or write above.
  if (!f.flush()) throw std::runtime_error(path + ": cannot write the mix's header");
}

// The caller must keep `n` within the data: a short read sets the stream's fail state, and later
// reads and writes would then do nothing.
void Read(std::fstream& f, int64_t at, std::vector<char>& block, int64_t n) {
  block.resize(static_cast<size_t>(n));
  f.seekg(kWavHeaderBytes + at);
  f.read(block.data(), static_cast<std::streamsize>(n));
}

void Write(std::fstream& f, int64_t at, const std::vector<char>& block) {
  // Besides placing the write, the seek is what allows an fstream to change from reading to
  // writing.
  f.seekp(kWavHeaderBytes + at);
  f.write(block.data(), static_cast<std::streamsize>(block.size()));
}

}  // namespace

// Adds what rings on after the loop to the loop's start. With 1200 data bytes and a loop of 1000,
// bytes 1000 to 1199 are added to bytes 0 to 199 and the file is cut to 1000. The tail may not be
// longer than the loop, since it is folded only once.
void FoldTail(const std::string& path, int64_t loopBytes) {
  const int64_t total = DataBytes(path);
  const int64_t tail = total - loopBytes;
  if (tail < 0 || tail > loopBytes) throw std::runtime_error(path + ": the mix does not hold the loop and its tail");
  {
    // The inner scope closes this stream before SetDataBytes resizes the file and opens it again.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> head, ring;
    for (int64_t at = 0; at < tail; at += kBlock) {
      const int64_t n = std::min(kBlock, tail - at);
      Read(f, at, head, n);
      Read(f, loopBytes + at, ring, n);
      for (int64_t i = 0; i + 1 < n; i += 2) {
        const auto* a = reinterpret_cast<const uint8_t*>(head.data() + i);
        const auto* b = reinterpret_cast<const uint8_t*>(ring.data() + i);
        // Summed as int so that loud parts can be clamped: 30000 + 10000 gives 40000 and is stored
        // as 32767, where 16 bits would wrap to -25536.
        const int sum = LoadLeS16(a) + LoadLeS16(b);
        StoreLe16(reinterpret_cast<uint8_t*>(head.data() + i),
                  static_cast<uint16_t>(static_cast<int16_t>(std::clamp(sum, -32768, 32767))));
      }
      Write(f, at, head);
    }
    if (!f.flush()) throw std::runtime_error(path + ": cannot write the loop");
  }
  SetDataBytes(path, loopBytes);
}

// Moves the data towards the start by `bytes`: with 1000 data bytes and a lead of 200, bytes 200
// to 999 go to 0 to 799 and the file is cut to 800. A lead as long as the mix leaves no data.
void DropLead(const std::string& path, int64_t bytes) {
  const int64_t total = DataBytes(path);
  if (bytes > total) throw std::runtime_error(path + ": the mix is shorter than its lead");
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> block;
    // Forward: every block is read before anything is written over it.
    for (int64_t at = 0; at < total - bytes; at += kBlock) {
      Read(f, bytes + at, block, std::min(kBlock, total - bytes - at));
      Write(f, at, block);
    }
    if (!f.flush()) throw std::runtime_error(path + ": cannot write the mix");
  }
  SetDataBytes(path, total - bytes);
}

void ScaleMix(const std::string& path, double gain) {
  const int64_t total = DataBytes(path);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> block;
  for (int64_t at = 0; at < total; at += kBlock) {
    Read(f, at, block, std::min(kBlock, total - at));
    for (size_t i = 0; i + 1 < block.size(); i += 2) {
      auto* p = reinterpret_cast<uint8_t*>(block.data() + i);
      // Rounds to the nearest whole number, by default halves to the even one: 2.5 becomes 2. The
      // clamp below must come before the cast, which is undefined for a double outside the 16-bit
      // range.
      const double v = std::nearbyint(LoadLeS16(p) * gain);
      StoreLe16(p, static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0))));
    }
    Write(f, at, block);
  }
  if (!f.flush()) throw std::runtime_error(path + ": cannot write the mix");
}

namespace {

// Calls `use` with every block of a WAV file's 16-bit samples (a pointer
// and a count), so that the loops over them run on plain arrays.
template <typename Use>
void ForEachBlock(const std::string& wavPath, Use use) {
  std::ifstream in(wavPath, std::ios::binary);
  in.seekg(kWavHeaderBytes);
  constexpr size_t kBlockBytes = 1 << 18;
  std::vector<char> block(kBlockBytes);
  std::vector<int16_t> samples(kBlockBytes / 2);
  // The last read usually comes up short and ends the loop, but gcount still tells how much
  // arrived, so that part is used too. `use` must accept a count of 0. A file that cannot be
  // opened yields no blocks, and the callers then return 0.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const size_t count = static_cast<size_t>(in.gcount()) / 2;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(samples.data(), block.data(), count * 2);
    } else {
      const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
      for (size_t i = 0; i < count; ++i) samples[i] = LoadLeS16(bytes + 2 * i);
    }
    use(samples.data(), count);
  }
}

}  // namespace

int PeakOf(const std::string& wavPath) {
  int peak = 0;
  ForEachBlock(wavPath, [&](const int16_t* v, size_t n) {
    // Widened to int because 32768, the size of the lowest sample, does not fit 16 bits; the peak
    // thus ranges from 0 to 32768.
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(v[i])));
  });
  return peak;
}

int64_t ClippedIn(const int16_t* v, size_t n) {
  // At full scale: 32767, or -32767 and below (the two tests never both hold).
  const auto clips = [](int16_t x) { return static_cast<uint16_t>((x > 32766) + (x < -32766)); };
  // Counted in groups of a fixed size, which the compiler puts on vector
  // lanes: a group's count fits 16 bits, so each lane holds as many samples
  // as a 16-bit register takes, and the rest one by one.
  constexpr size_t kGroup = 256;
  int64_t clipped = 0;
  size_t i = 0;
  // Takes whole groups only: 600 samples make two groups of 256, and the loop after this one
  // counts the other 88.
  for (; i + kGroup <= n; i += kGroup) {
    uint16_t inGroup = 0;
    for (size_t j = 0; j < kGroup; ++j) inGroup = static_cast<uint16_t>(inGroup + clips(v[i + j]));
    clipped += inGroup;
  }
  for (; i < n; ++i) clipped += clips(v[i]);
  return clipped;
}

// Counts through ClippedIn, as ExportFollower does, so both apply the same rule for full scale.
int64_t CountClipped(const std::string& wavPath) {
  int64_t clipped = 0;
  ForEachBlock(wavPath, [&](const int16_t* v, size_t n) { clipped += ClippedIn(v, n); });
  return clipped;
}

}  // namespace qpz::tool
