// The tolerant reading rules that turn the bytes of a sample file into the
// facts of its header: canonical offsets, a small window searched for the
// "data" chunk, stated sizes accepted only when plausible, and every rate
// other than 11 025 and 22 050 Hz taken as 44 100 Hz. Pure byte work on an
// image of the whole file; nothing is read outside it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qpz {

enum SampleKind : int32_t { kKindNone = 0, kKindCompressed = 1, kKindWav = 2 };

// Files of this size or less are not recognised.
constexpr int32_t kMinSampleFileBytes = 60;

struct SampleFacts {
  int32_t unsupported = 0;  // WAV format tag is not PCM
  int32_t sampleRate = 0;   // WAV: 11025, 22050 or 44100
  int32_t channels = 0;     // WAV: 1 or 2
  int32_t bitsPerSample = 0;
  int32_t dataBytes = 0;    // WAV sample bytes, or compressed code bytes
  int32_t fileBytes = 0;
  int32_t kind = kKindNone;
  int32_t outputBytes = 0;  // WAV: bytes as 44.1 kHz 16-bit stereo; compressed: 2 x N
  int32_t firstValue = 0;   // compressed: F
  int32_t dataOffset = 0;   // first sample byte or code byte
  // Compressed only, for inspection: N, the rate code and the text.
  int32_t sampleCount = 0;
  int32_t rateCode = 0;
  int32_t textOffset = 0;
  int32_t textLength = 0;  // characters before the zero byte (or the field's end)
};

// Applies the reading rules to the whole file image (size = file length).
// dataOffset + dataBytes never exceeds the image.
SampleFacts ParseSampleHeader(const uint8_t* image, size_t size);

// The rules read nothing beyond this many bytes of a file.
constexpr size_t kSampleHeadBytes = 512;

// The same from the first bytes of a file of fileBytes bytes; `head` holds
// at least kSampleHeadBytes of them, or the whole file when it is shorter
// (else nothing is recognised).
SampleFacts ParseSampleHead(const uint8_t* head, size_t headBytes, int64_t fileBytes);

// The streaming readers' form of the WAV rules (the track reader and sample
// preparation): the end of the sample data in a file of fileBytes bytes, the
// RIFF size or the data chunk's end where they are plausible (a data chunk
// only above 1000 bytes), and the data offset. head holds at least 172 bytes
// (zero where the file has none). The end may lie beyond the file.
struct WavExtent {
  int64_t end = 0;
  int32_t dataOffset = 0;
};
WavExtent FindWavExtent(const uint8_t* head, int64_t fileBytes);

}  // namespace qpz
