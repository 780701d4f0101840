// A whole-file mapped view, or an anonymous page-backed block used as an
// output buffer.
#pragma once
#include <cstdint>

#include "platform/files.h"
#include "platform/mapping.h"

namespace qpz {

struct SampleMap {
  plat::MappingHandle mapping = plat::kNoMapping;
  plat::FileHandle file = plat::kNoFile;
  int32_t size = 0;
  uint8_t* view = nullptr;

  SampleMap() = default;
  SampleMap(const SampleMap&) = delete;
  SampleMap& operator=(const SampleMap&) = delete;
  ~SampleMap() { Close(); }

  // Unmaps and closes everything; the size stays.
  void Close();
  // Maps the named file read-only. On failure size is 0 and there is no
  // view. Files of 2 GiB or more are not mapped.
  bool OpenRead(const char* fileName);
  // A zero-filled read-write block of n bytes; no view when it fails.
  bool CreateAnonymous(int64_t n);
  // Creates or truncates the named file and writes the first n bytes of the
  // view in one write. False when the file could not be made or written
  // whole; a file that was cut off is then removed.
  bool WriteTo(const char* fileName, int32_t n) const;
  // Whether the view is a block made by CreateAnonymous.
  bool IsAnonymous() const { return anonymous_ && view != nullptr; }

 private:
  bool anonymous_ = false;
  int64_t viewBytes_ = 0;
};

}  // namespace qpz
