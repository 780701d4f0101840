#include "export_follower.h"

#include <algorithm>
#include <bit>

#include "formats/byte_fields.h"
#include "formats/wav_header.h"
#include "mix_file.h"

namespace qpz::tool {
namespace {

// 64 KB a read: the block stays in the near caches for the count, and its
// pages are few to touch (a larger block costs more first touches than the
// reads it saves).
constexpr size_t kBlockSamples = 1 << 15;

}  // namespace

ExportFollower::ExportFollower(const std::string& path, int64_t skipBytes)
    : watch_(path), skip_(skipBytes), block_(kBlockSamples) {
  file_ = std::fopen(path.c_str(), "rb");
  // Read straight into the block: the file grows under the stream, and a
  // buffer of its own would only copy once more.
  if (file_ != nullptr && (std::setvbuf(file_, nullptr, _IONBF, 0) != 0 ||
                           std::fseek(file_, kWavHeaderBytes, SEEK_SET) != 0)) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

ExportFollower::~ExportFollower() {
  if (file_ != nullptr) std::fclose(file_);
}

void ExportFollower::Wait(int32_t ms) { watch_.Wait(ms); }

int64_t ExportFollower::Catch() {
  if (file_ == nullptr) return read_;
  char* bytes = reinterpret_cast<char*>(block_.data());
  const size_t room = block_.size() * 2;
  for (;;) {
    // A read that met the end of the file leaves the stream at its end; the
    // engine appends more afterwards. Clearing the flag is not enough for
    // every C library (one keeps returning nothing), so each read starts with
    // a seek to where the last one ended, which also clears it. The seek is
    // relative (the stream is unbuffered, so it stands there already): an
    // absolute one takes a long, which on Windows cannot reach the last bytes
    // of an export of the engine's largest length.
    if (std::fseek(file_, 0, SEEK_CUR) != 0) return read_;
    const size_t n = std::fread(bytes + pending_, 1, room - pending_, file_);
    if (n == 0) return read_;
    const bool full = n == room - pending_;
    const int64_t blockStart = read_ - static_cast<int64_t>(pending_);  // data offset of the block's first byte
    read_ += static_cast<int64_t>(n);
    const size_t have = pending_ + n;
    const size_t samples = have / 2;
    if constexpr (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < samples; ++i) block_[i] = LoadLeS16(reinterpret_cast<const uint8_t*>(bytes + 2 * i));
    }
    // Both offsets are even: whole samples only are counted.
    const int64_t first = std::max<int64_t>(skip_ - blockStart, 0) / 2;
    if (first < static_cast<int64_t>(samples)) {
      clipped_ += ClippedIn(block_.data() + first, samples - static_cast<size_t>(first));
    }
    pending_ = have - 2 * samples;
    if (pending_ != 0) bytes[0] = bytes[2 * samples];
    if (!full) return read_;
  }
}

}  // namespace qpz::tool
