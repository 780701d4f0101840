/*
 * Turns a compressed image into 16-bit samples by moving a predictor through deltas that the
 * stream itself defines as it goes. The header is checked and the room estimated first, then a
 * loop decodes and enlarges the buffer when it fills. Predictor and code table live in the
 * decoder, so one instance must see the stream in order.
 */
#include "formats/code_stream.h"

#include <algorithm>
#include <cstring>

#include "formats/byte_fields.h"
#include "formats/step_table.h"

namespace qpz {

CodeStreamDecoder::CodeStreamDecoder(int16_t firstValue)
    : predictor_(static_cast<uint16_t>(2 * firstValue)) {
  std::memset(counts_, 0, sizeof counts_);
  std::memset(deltas_, 0, sizeof deltas_);
  counts_[0] = kRunLength;  // code 0: five unchanged samples
}

size_t CodeStreamDecoder::DecodePlain(const uint8_t* codes, size_t n, int16_t* out, size_t capacity,
                                      size_t* consumed) {
  const int16_t* steps = StepTable();
  size_t pos = 0, written = 0;
  uint16_t p = predictor_;
  while (pos < n) {
    const uint8_t byte = codes[pos];
    size_t entry = 1;
    int code = byte;
    if (byte == kLiteralByte) {
      if (pos + 2 > n || written + 1 > capacity) break;
      p = static_cast<uint16_t>(p + 2 * steps[codes[pos + 1]]);
      out[written++] = static_cast<int16_t>(p);
      pos += 2;
      continue;
    }
    if (byte >= kFirstDefineByte) {
      const int count = byte - kLastPlainCode;
      entry = 2 + static_cast<size_t>(count);
      // Leaving before the tables change lets a later call take the same entry again from its
      // first byte.
      if (pos + entry > n || written + static_cast<size_t>(count) > capacity) break;
      // The definition also plays at once through the code below: F5 07 and two step indices set
      // code 7, write two samples and use four bytes.
      code = codes[pos + 1];
      counts_[code] = static_cast<uint8_t>(count);
      for (int j = 0; j < count; ++j) deltas_[code][j] = static_cast<int16_t>(2 * steps[codes[pos + 2 + j]]);
    }
    const int count = counts_[code];
    if (written + static_cast<size_t>(count) > capacity) break;
    const int16_t* d = deltas_[code];
    for (int j = 0; j < count; ++j) {
      p = static_cast<uint16_t>(p + d[j]);
      out[written++] = static_cast<int16_t>(p);
    }
    pos += entry;
  }
  predictor_ = p;
  if (consumed) *consumed = pos;
  return written;
}

namespace {

void DecodeWithRoom(int16_t firstValue, const uint8_t* codes, size_t n, size_t room, std::vector<int16_t>& samples) {
  samples.clear();
  // Room for the expected count; grown when a stream gives more.
  samples.resize(1 + room + kMaxCodeDeltas);
  samples[0] = static_cast<int16_t>(2 * firstValue);
  CodeStreamDecoder decoder(firstValue);
  size_t written = 1, pos = 0;
  for (;;) {
    size_t used = 0;
    written += decoder.Decode(codes + pos, n - pos, samples.data() + written, samples.size() - written, &used);
    pos += used;
    if (pos >= n) break;
    // Either the rest of the stream is an entry cut short, or the buffer is full.
    if (samples.size() - written >= kMaxCodeDeltas) break;
    // The decoder keeps its predictor and codes, so decoding resumes at pos; the output pointer is
    // taken afresh because resizing may move the samples.
    samples.resize(samples.size() * 2);
  }
  samples.resize(written);
}

}  // namespace

bool DecodeCompressedImage(const uint8_t* image, size_t size, std::vector<int16_t>& samples) {
  samples.clear();
  if (image == nullptr || size < 5 || !HasCompressedMagic(image, size)) return false;
  // Read as signed, so a length byte of 128 or more is refused; the size check then puts the
  // header fields inside the image.
  const int L = static_cast<int8_t>(image[4]);
  if (L < 0 || static_cast<size_t>(CodeStreamOffset(L)) > size) return false;
  const int16_t first = LoadLeS16(image + FirstValueOffset(L));
  const size_t start = static_cast<size_t>(CodeStreamOffset(L));
  const size_t n = size - start;
  // The stated sample count is the room needed, unless it is more than the
  // stream can give at all.
  const int32_t count = LoadLeS32(image + SampleCountOffset(L));
  // With 100 stream bytes, a stated count of 1,000,000 is cut to 1,100, and a count of 0 gives 200
  // as a first guess.
  const size_t room = count > 0 ? std::min(static_cast<size_t>(count), kMaxCodeDeltas * n) : 2 * n;
  DecodeWithRoom(first, image + start, n, room, samples);
  return true;
}

}  // namespace qpz
