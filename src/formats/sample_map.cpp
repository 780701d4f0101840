#include "formats/sample_map.h"

#include <algorithm>

namespace qpz {

void SampleMap::Close() {
  if (view != nullptr) {
    if (anonymous_) plat::FreeAnonymous(view, static_cast<size_t>(viewBytes_));
    else plat::UnmapView(view, viewBytes_);
  }
  view = nullptr;
  viewBytes_ = 0;
  anonymous_ = false;
  if (mapping != plat::kNoMapping) plat::CloseMapping(mapping);
  mapping = plat::kNoMapping;
  if (plat::IsFile(file)) plat::FileClose(file);
  file = plat::kNoFile;
}

bool SampleMap::OpenRead(const char* fileName) {
  Close();
  size = 0;
  if (fileName == nullptr) return false;
  file = plat::FileOpen(fileName, plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
  if (!plat::IsFile(file)) {
    file = plat::kNoFile;
    return false;
  }
  const int64_t length = plat::FileSeek(file, 0, plat::SeekFrom::kEnd);
  plat::FileSeek(file, 0, plat::SeekFrom::kBegin);
  if (length <= 0 || length > INT32_MAX) {
    Close();
    return false;
  }
  mapping = plat::CreateMapping(file, false);
  void* v = mapping != plat::kNoMapping ? plat::MapView(mapping, false) : nullptr;
  if (v == nullptr) {
    Close();
    return false;
  }
  view = static_cast<uint8_t*>(v);
  // The mapping takes the file's size when it is made: if the file changed
  // since it was measured, only what both agree on is used.
  viewBytes_ = plat::MappingSize(mapping);
  size = static_cast<int32_t>(std::min(length, viewBytes_));
  return true;
}

bool SampleMap::CreateAnonymous(int64_t n) {
  Close();
  size = static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
  if (n <= 0 || n > INT32_MAX) return false;
  view = static_cast<uint8_t*>(plat::AllocAnonymous(static_cast<size_t>(n)));
  if (view == nullptr) return false;
  anonymous_ = true;
  viewBytes_ = n;
  return true;
}

bool SampleMap::WriteTo(const char* fileName, int32_t n) const {
  if (fileName == nullptr || view == nullptr) return false;
  n = std::clamp<int32_t>(n, 0, static_cast<int32_t>(viewBytes_));
  plat::FileHandle out = plat::FileOpen(fileName, plat::kAccessWrite, plat::kShareNone, plat::Creation::kCreateAlways);
  if (!plat::IsFile(out)) return false;
  const bool whole = plat::FileWrite(out, view, n) == n;
  const bool closed = plat::FileClose(out);
  // A cut-off file (a full disk) would pass for a whole one with every
  // reader: it is removed instead.
  if (whole && closed) return true;
  plat::FileDelete(fileName);
  return false;
}

}  // namespace qpz
