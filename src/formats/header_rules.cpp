#include "formats/header_rules.h"

#include <algorithm>
#include <cstring>

#include "formats/byte_fields.h"
#include "formats/compressed_layout.h"

namespace qpz {
namespace {

constexpr int kFmtSizeMin = 16, kFmtSizeMax = 64;
constexpr int kDataSearchWindow = 100;  // the search runs from f + 20 while i < f + 100

void ParseCompressed(const uint8_t* b, SampleFacts& s) {
  // The length byte is signed here; a text of 127 or more characters (a byte
  // above 127) would put the fields before the file, so such files are not
  // recognised. So are files too short to hold the fields.
  const int L = static_cast<int8_t>(b[4]);
  if (L < 0 || CodeStreamOffset(L) > s.fileBytes) return;
  s.kind = kKindCompressed;
  s.sampleCount = LoadLeS32(b + SampleCountOffset(L));
  s.outputBytes = s.sampleCount > 0 ? SaturateToInt32(2 * static_cast<int64_t>(s.sampleCount)) : 0;
  s.firstValue = LoadLeS16(b + FirstValueOffset(L));
  s.dataOffset = CodeStreamOffset(L);
  s.dataBytes = s.fileBytes - s.dataOffset;
  s.rateCode = b[RateCodeOffset(L)];
  s.textOffset = 5;
  const void* zero = L > 0 ? std::memchr(b + 5, 0, static_cast<size_t>(L)) : nullptr;
  s.textLength = zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - (b + 5)) : std::max(0, L - 1);
}

void ParseWav(const uint8_t* b, SampleFacts& s) {
  s.kind = kKindWav;
  const int64_t fileBytes = s.fileBytes;
  int64_t dataBytes = 0;

  // RIFF size: within about a ninth of the file size.
  const int64_t r = LoadLeS32(b + 4);
  if (r + r / 9 > fileBytes && r > fileBytes / 4 && r - r / 9 < fileBytes) dataBytes = r;

  int f = LoadLe16(b + 16);
  if (f < kFmtSizeMin || f > kFmtSizeMax) f = kFmtSizeMin;

  // The first "data" tag at an even offset of the window ends the search,
  // whether or not its size is plausible. Only tags whose size field lies
  // inside the file are looked at.
  int64_t dataOffset = f + 28;
  for (int64_t i = f + 20; i < f + kDataSearchWindow && i + 8 <= fileBytes; i += 2) {
    if (std::memcmp(b + i, "data", 4) != 0) continue;
    dataOffset = i + 8;
    const int64_t c = LoadLeS32(b + i + 4);
    if (3 * c > fileBytes && c > 100 && c + 9000 > fileBytes && c < fileBytes) dataBytes = c;
    break;
  }

  s.unsupported = LoadLe16(b + 20) != 1 ? 1 : 0;
  s.channels = LoadLe16(b + 22) == 2 ? 2 : 1;
  s.bitsPerSample = LoadLe16(b + 34) == 8 ? 8 : 16;
  const uint16_t rate = LoadLe16(b + 24);
  s.sampleRate = rate == 11025 ? 11025 : rate == 22050 ? 22050 : 44100;

  // A stated size may run past the end of the file (the RIFF size counts the
  // header too): only the bytes that are there are data.
  dataOffset = std::min(dataOffset, fileBytes);
  dataBytes = std::clamp<int64_t>(dataBytes, 0, fileBytes - dataOffset);
  s.dataOffset = static_cast<int32_t>(dataOffset);
  s.dataBytes = static_cast<int32_t>(dataBytes);

  int64_t out = dataBytes;
  if (s.channels == 1) out *= 2;
  if (s.bitsPerSample == 8) out *= 2;
  if (s.sampleRate == 11025) out *= 4;
  if (s.sampleRate == 22050) out *= 2;
  s.outputBytes = s.unsupported ? 0 : SaturateToInt32(out);
}

}  // namespace

SampleFacts ParseSampleHead(const uint8_t* head, size_t headBytes, int64_t fileBytes) {
  SampleFacts s;
  if (head == nullptr || fileBytes < 0 || fileBytes > INT32_MAX) return s;
  if (headBytes < std::min<size_t>(static_cast<size_t>(fileBytes), kSampleHeadBytes)) return s;
  s.fileBytes = static_cast<int32_t>(fileBytes);
  if (s.fileBytes <= kMinSampleFileBytes) return s;
  // Every offset read below lies under f + 100 + 8 (WAV, f <= 64) or
  // 12 + 127 (compressed), and inside the file.
  if (HasCompressedMagic(head, headBytes)) ParseCompressed(head, s);
  else if (head[0] == 'R' && head[1] == 'I') ParseWav(head, s);
  return s;
}

WavExtent FindWavExtent(const uint8_t* head, int64_t fileBytes) {
  WavExtent w;
  w.end = fileBytes;
  const int64_t riff = LoadLeS32(head + 4);
  if (riff + riff / 9 > w.end && riff > w.end / 4 && riff - riff / 9 < w.end) w.end = riff;
  int32_t fmt = LoadLe16(head + 16);
  if (fmt < kFmtSizeMin || fmt > kFmtSizeMax) fmt = kFmtSizeMin;
  w.dataOffset = fmt + 28;
  for (int32_t i = fmt + 20; i < fmt + kDataSearchWindow; i += 2) {
    if (std::memcmp(head + i, "data", 4) != 0) continue;
    w.dataOffset = i + 8;
    const int64_t c = LoadLeS32(head + i + 4);
    if (3 * c > w.end && c > 1000 && c + 9000 > w.end && c < w.end) w.end = w.dataOffset + c;
    break;
  }
  return w;
}

SampleFacts ParseSampleHeader(const uint8_t* image, size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) return SampleFacts{};
  return ParseSampleHead(image, size, static_cast<int64_t>(size));
}

}  // namespace qpz
