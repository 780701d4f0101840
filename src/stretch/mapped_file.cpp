/*
 * Ties a file handle, its mapping and the view into one object that holds at most one file. Both
 * ways of opening release the previous file first, then set the handle and the size before the
 * shared mapping step, which reads both. Teardown goes the other way, view, mapping, file, and
 * resets each member, so a second teardown finds nothing to release.
 */
#include "stretch/mapped_file.h"

#include <algorithm>
#include <limits>

namespace qpz::stretch {

void* MappedFile::MapWhole(bool writable) {
  mapping_ = plat::CreateMapping(file_, writable, size_);
  if (mapping_ != plat::kNoMapping) view_ = plat::MapView(mapping_, writable);
  if (view_ != nullptr) return view_;
  // Closes the file as well as any mapping made, so a caller that gets nullptr has no handle left
  // over.
  Close();
  return nullptr;
}

void* MappedFile::OpenRead(const std::string& fileName) {
  if (fileName.empty()) return nullptr;
  Close();
  name_ = fileName;
  file_ = plat::FileOpen(fileName.c_str(), plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
  if (!plat::IsFile(file_)) return nullptr;
  const int64_t bytes = plat::FileSize(file_);
  // An empty file cannot be mapped, and the size is kept in 32 bits.
  if (bytes <= 0 || bytes > std::numeric_limits<int32_t>::max()) {
    Close();
    return nullptr;
  }
  size_ = static_cast<int32_t>(bytes);
  return MapWhole(false);
}

bool MappedFile::WriteZeros(std::atomic<int32_t>* written) {
  static const uint8_t kZeros[1 << 16] = {};
  if (!plat::IsFile(file_) || plat::FileSeek(file_, 0, plat::SeekFrom::kBegin) != 0) return false;
  // With a size of 150000 the pieces are 65536, 65536 and 18928 bytes; a short write counts as a
  // failure.
  for (int32_t done = 0; done < size_;) {
    const int32_t piece = std::min<int32_t>(size_ - done, static_cast<int32_t>(sizeof kZeros));
    if (plat::FileWrite(file_, kZeros, piece) != piece) return false;
    done += piece;
    if (written != nullptr) written->store(done, std::memory_order_release);
  }
  return true;
}

void* MappedFile::Create(const std::string& fileName, int32_t bytes, bool zeroed) {
  if (fileName.empty()) return nullptr;
  Close();
  name_ = fileName;
  if (bytes <= 0) return nullptr;
  file_ = plat::FileOpen(fileName.c_str(), plat::kAccessReadWrite, plat::kShareNone, plat::Creation::kCreateAlways);
  if (!plat::IsFile(file_)) return nullptr;
  size_ = bytes;
  // The space is reserved before the mapping is written: on a full disk a
  // write into a sparse mapping faults, where this fails cleanly.
  SetLength(bytes);
  // SetLength reports no failure, so the size is read back. The zeros go in before the view
  // exists, and mapping comes last.
  if (plat::FileSize(file_) != bytes || !plat::FileReserve(file_, bytes) || (zeroed && !WriteZeros()) ||
      MapWhole(true) == nullptr) {
    Close();
    plat::FileDelete(fileName.c_str());  // made here: nothing is left behind
    return nullptr;
  }
  return view_;
}

void MappedFile::SetLength(int32_t bytes) {
  if (!plat::IsFile(file_) || bytes < 0) return;
  // size_ stays as it was, since Unmap passes it on as the length of the view.
  if (plat::FileSeek(file_, bytes, plat::SeekFrom::kBegin) == bytes) plat::FileSetEnd(file_);
}

void MappedFile::Unmap() {
  if (view_ != nullptr) plat::UnmapView(view_, size_);
  view_ = nullptr;
  if (mapping_ != plat::kNoMapping) plat::CloseMapping(mapping_);
  mapping_ = plat::kNoMapping;
}

void MappedFile::Close() {
  // Must come before size_ is cleared, because unmapping needs the length.
  Unmap();
  if (plat::IsFile(file_)) plat::FileClose(file_);
  file_ = plat::kNoFile;
  size_ = 0;
}

}  // namespace qpz::stretch
