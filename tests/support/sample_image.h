// Sample file images with adjustable header fields, for the reader tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::test {

struct WavLayout {
  uint16_t formatTag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  uint32_t fmtSize = 16;      // the format chunk size field and its length
  int32_t gapBytes = 0;       // bytes of a "LIST" chunk (or raw gap) before "data"
  bool gapIsChunk = true;     // the gap is a LIST chunk with header (else raw bytes)
  int32_t dataBytes = 1000;   // sample bytes actually present
  int64_t dataField = -1;     // the data size field; -1: dataBytes
  int64_t riffField = -1;     // the RIFF size field; -1: file size - 8
  bool dataTag = true;        // write the "data" tag (else "junk")
};

std::vector<uint8_t> MakeWavImage(const WavLayout& layout);
// A compressed image: magic, length byte, text, rate code, N, F, codes.
std::vector<uint8_t> MakeCompressedImage(const std::string& text, int32_t count, int16_t first,
                                         const std::vector<uint8_t>& codes, int lengthByte = -1);

}  // namespace qpz::test
