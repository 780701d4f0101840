/*
 * Checks an SZDD header and expands the LZSS stream behind it, keeping the window, flag bits and
 * half-read references in members so that input and output may be cut anywhere between calls.
 */
#include "platform/szdd.h"

#include <cstring>

namespace qpz::plat {

bool ParseSzddHeader(const uint8_t* bytes, size_t count, SzddHeader* header) {
  static constexpr uint8_t kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
  if (bytes == nullptr || count < kSzddHeaderBytes) return false;
  if (std::memcmp(bytes, kSignature, sizeof kSignature) != 0 || bytes[8] != 'A') return false;
  if (header != nullptr) {
    header->missingChar = bytes[9];
    header->expandedBytes = static_cast<uint32_t>(bytes[10]) | static_cast<uint32_t>(bytes[11]) << 8 |
                            static_cast<uint32_t>(bytes[12]) << 16 | static_cast<uint32_t>(bytes[13]) << 24;
  }
  return true;
}

SzddDecoder::SzddDecoder(uint32_t expandedBytes) : remaining_(expandedBytes) {
  std::memset(window_, ' ', sizeof window_);
}

size_t SzddDecoder::Decode(const uint8_t* in, size_t inLen, size_t* consumed, uint8_t* out, size_t outCap) {
  size_t used = 0;
  size_t written = 0;
  auto emit = [&](uint8_t b) {
    window_[writePos_] = b;
    writePos_ = (writePos_ + 1) & kWindowMask;
    out[written++] = b;
    --remaining_;
  };
  while (written < outCap && remaining_ > 0) {
    // Comes before the input check, so a match cut off by a full output finishes even with no new
    // input.
    if (matchLeft_ > 0) {
      emit(window_[matchPos_]);
      matchPos_ = (matchPos_ + 1) & kWindowMask;
      --matchLeft_;
      continue;
    }
    if (used == inLen) break;
    if (flags_ <= 1) {  // marker alone: the flag byte is used up
      // The marker starts at bit 8; eight shifts bring it to bit 0, so flags_ is 1 once all eight
      // flags are used.
      flags_ = 0x100u | in[used++];
      continue;
    }
    const bool literal = (flags_ & 1u) != 0;
    if (literal) {
      emit(in[used++]);
      flags_ >>= 1;
      continue;
    }
    // A reference: 12-bit window position and a 4-bit length less 3, over
    // two bytes that may arrive in separate calls.
    if (pendingLow_ < 0) {
      pendingLow_ = in[used++];
      continue;
    }
    const uint8_t high = in[used++];
    // Bytes F0 F1 give position 0xFF0 and length 4: the second byte's high nibble tops the
    // position, its low nibble sets the length.
    matchPos_ = (static_cast<uint32_t>(pendingLow_) | (static_cast<uint32_t>(high & 0xF0u) << 4)) & kWindowMask;
    matchLeft_ = (high & 0x0Fu) + 3u;
    pendingLow_ = -1;
    flags_ >>= 1;
  }
  if (consumed != nullptr) *consumed = used;
  return written;
}

}  // namespace qpz::plat
