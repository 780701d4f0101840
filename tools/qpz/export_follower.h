// Follows the engine's export file while the engine writes it: waits for the
// next write (or a few milliseconds), and reads what was appended since the
// last look, counting its clipped samples. The render thus knows the clip
// count of its mix when the export ends, without reading the file again.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "os_calls.h"

namespace qpz::tool {

class ExportFollower {
 public:
  // Follows the export file `path` (its header already written); the clip
  // count leaves out the first `skipBytes` of its data (a lead that is cut
  // off later). Follows nothing when the file cannot be opened (ok() false).
  ExportFollower(const std::string& path, int64_t skipBytes);
  ~ExportFollower();
  ExportFollower(const ExportFollower&) = delete;
  ExportFollower& operator=(const ExportFollower&) = delete;

  bool ok() const { return file_ != nullptr; }
  // Returns after the next write to the file, or after `ms` milliseconds.
  void Wait(int32_t ms);
  // Reads everything the file holds past what was read; returns the data
  // bytes read so far.
  int64_t Catch();
  int64_t DataBytes() const { return read_; }
  // Samples at full scale in the data read so far (past the skipped lead).
  int64_t Clipped() const { return clipped_; }

 private:
  std::FILE* file_ = nullptr;
  FileWriteWatch watch_;
  int64_t skip_;
  int64_t read_ = 0;
  int64_t clipped_ = 0;
  std::vector<int16_t> block_;
  size_t pending_ = 0;  // bytes at the block's start left from the last read (half a sample)
};

}  // namespace qpz::tool
