/*
 * Reads a fixed-size head from a named or already open file and leaves the duration itself to
 * DurationFromHead.
 */
#include "formats/wave_duration.h"

#include "formats/duration_rules.h"
#include "platform/files.h"

namespace qpz {

int32_t WaveDurationOfFile(const char* fileName) {
  if (fileName == nullptr) return 0;
  plat::FileHandle f = plat::FileOpen(fileName, plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
  if (!plat::IsFile(f)) return 0;
  const int64_t length = plat::FileSize(f);
  uint8_t head[kDurationHeadBytes] = {};
  const int32_t got = plat::FileRead(f, head, kDurationHeadBytes);
  plat::FileClose(f);
  // A short head gives 0 here, whereas WaveDurationAt accepts one and relies on its zeroed buffer.
  if (length < 0 || got < kDurationHeadBytes) return 0;
  return DurationFromHead(head, length);
}

// Moves the file's position and does not restore it.
int32_t WaveDurationAt(intptr_t file, int32_t offset, int32_t fileLength) {
  if (!plat::IsFile(file)) return 0;
  uint8_t head[kDurationHeadBytes] = {};
  if (plat::FileSeek(file, offset, plat::SeekFrom::kBegin) < 0) return fileLength;
  if (plat::FileRead(file, head, kDurationHeadBytes) < 0) return fileLength;
  return DurationFromHead(head, fileLength);
}

}  // namespace qpz
