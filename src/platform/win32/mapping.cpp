// Mappings over the Windows kernel's section objects. A mapping handle is a
// small record with the section and its size; the section keeps the file
// open by itself, so it outlives a closed file handle.
#include "platform/mapping.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace qpz::plat {
namespace {

struct Mapping {
  HANDLE section;
  int64_t size;
  bool writable;
};

}  // namespace

MappingHandle CreateMapping(FileHandle file, bool writable, int64_t size) {
  if (!IsFile(file) || size < 0) return kNoMapping;
  const int64_t fileSize = FileSize(file);
  if (fileSize < 0) return kNoMapping;
  if (size == 0) size = fileSize;
  if (size == 0) return kNoMapping;  // the kernel maps no empty file
  if (size > fileSize && !writable) return kNoMapping;
  // A writable section larger than the file extends the file to its size.
  HANDLE section = ::CreateFileMappingA(reinterpret_cast<HANDLE>(file), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                                        static_cast<DWORD>(static_cast<uint64_t>(size) >> 32),
                                        static_cast<DWORD>(size), nullptr);
  if (section == nullptr) return kNoMapping;
  auto* m = new (std::nothrow) Mapping{section, size, writable};
  if (m == nullptr) {
    ::CloseHandle(section);
    return kNoMapping;
  }
  return reinterpret_cast<MappingHandle>(m);
}

void* MapView(MappingHandle mapping, bool writable) {
  auto* m = reinterpret_cast<Mapping*>(mapping);
  if (m == nullptr || (writable && !m->writable)) return nullptr;
  if (static_cast<uint64_t>(m->size) > SIZE_MAX) return nullptr;
  return ::MapViewOfFile(m->section, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(m->size));
}

int64_t MappingSize(MappingHandle mapping) {
  auto* m = reinterpret_cast<Mapping*>(mapping);
  return m == nullptr ? 0 : m->size;
}

void UnmapView(void* view, int64_t size) {
  if (view != nullptr && size > 0) ::UnmapViewOfFile(view);
}

void CloseMapping(MappingHandle mapping) {
  auto* m = reinterpret_cast<Mapping*>(mapping);
  if (m == nullptr) return;
  ::CloseHandle(m->section);
  delete m;
}

// A section backed by the page file; its view keeps it alive, so the
// section's handle is closed at once and freeing the block is the unmap.
// Its pages come at their first touch either way (`populate` is a hint the
// POSIX side takes).
void* AllocAnonymous(size_t bytes, bool /*populate*/) {
  if (bytes == 0) return nullptr;
  const uint64_t size = bytes;
  HANDLE section = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), nullptr);
  if (section == nullptr) return nullptr;
  void* view = ::MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, bytes);
  ::CloseHandle(section);
  return view;
}

void FreeAnonymous(void* block, size_t bytes) {
  if (block != nullptr && bytes > 0) ::UnmapViewOfFile(block);
}

}  // namespace qpz::plat
