#include "output/waveform.h"

#include "platform/files.h"

namespace qpz {
namespace {

constexpr int64_t kHeaderBytes = 90;
// A column that holds no sample reports this pair reversed (32 760, -32 760).
constexpr int16_t kStartMax = -32760;
constexpr int16_t kStartMin = 32760;
// The file is read in pieces of this size whatever the column length.
constexpr int32_t kPieceBytes = 32768;

}  // namespace

int32_t WaveOverview(const char* fileName, int32_t columns, int16_t* result) {
  if (fileName == nullptr) return 1;
  const plat::FileHandle file = plat::FileOpen(fileName, plat::kAccessRead, plat::kShareRead,
                                               plat::Creation::kOpenExisting);
  if (!plat::IsFile(file)) return 1;
  if (columns <= 0 || result == nullptr) {
    plat::FileClose(file);
    return 0;
  }
  const int64_t size = plat::FileSize(file);
  // A file shorter than the header gives empty columns.
  const int64_t data = size > kHeaderBytes ? size - kHeaderBytes : 0;
  const int64_t chunk = (data / columns) & ~int64_t{1};
  bool more = chunk > 0 && plat::FileSeek(file, kHeaderBytes, plat::SeekFrom::kBegin) == kHeaderBytes;
  uint8_t piece[kPieceBytes];
  for (int32_t i = 0; i < columns; ++i) {
    int16_t lo = kStartMin, hi = kStartMax;
    for (int64_t left = chunk; more && left > 0;) {
      const int32_t want = static_cast<int32_t>(left < kPieceBytes ? left : kPieceBytes);
      const int32_t got = plat::FileRead(file, piece, want);
      // A short read (the file shrank, or failed) ends the data: what it
      // brought counts, the rest of the columns stay empty.
      if (got < want) more = false;
      for (int32_t k = 0; k + 1 < got; k += 2) {
        const int16_t s = static_cast<int16_t>(piece[k] | (piece[k + 1] << 8));
        if (s > hi) hi = s;
        if (s < lo) lo = s;
      }
      left -= want;
    }
    result[2 * i] = lo;
    result[2 * i + 1] = hi;
  }
  plat::FileClose(file);
  return 0;
}

}  // namespace qpz
