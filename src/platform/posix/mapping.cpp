// Mappings over mmap. A mapping handle is a small record holding its own
// duplicate of the file descriptor, so it outlives a closed file handle the
// way a Windows mapping object does.
#include "platform/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qpz::plat {
namespace {
struct Mapping {
  int fd;
  int64_t size;
  bool writable;
};
}  // namespace

MappingHandle CreateMapping(FileHandle file, bool writable, int64_t size) {
  if (!IsFile(file) || size < 0) return kNoMapping;
  struct stat st {};
  if (::fstat(static_cast<int>(file), &st) != 0) return kNoMapping;
  int64_t fileSize = static_cast<int64_t>(st.st_size);
  if (size == 0) size = fileSize;
  if (size == 0) return kNoMapping;  // an empty file cannot be mapped
  if (size > fileSize) {
    if (!writable || ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) != 0) return kNoMapping;
  }
  int fd = ::fcntl(static_cast<int>(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return kNoMapping;
  auto* m = new Mapping{fd, size, writable};
  return reinterpret_cast<MappingHandle>(m);
}

void* MapView(MappingHandle mapping, bool writable) {
  auto* m = reinterpret_cast<Mapping*>(mapping);
  if (m == nullptr || (writable && !m->writable)) return nullptr;
  int prot = PROT_READ | (writable ? PROT_WRITE : 0);
  // Read views are filled in one go: the callers read them whole, and one
  // bulk fill costs less than a fault per page.
  const int flags = MAP_SHARED | (writable ? 0 : MAP_POPULATE);
  void* v = ::mmap(nullptr, static_cast<size_t>(m->size), prot, flags, m->fd, 0);
  return v == MAP_FAILED ? nullptr : v;
}

int64_t MappingSize(MappingHandle mapping) {
  auto* m = reinterpret_cast<Mapping*>(mapping);
  return m == nullptr ? 0 : m->size;
}

void UnmapView(void* view, int64_t size) {
  if (view != nullptr && size > 0) ::munmap(view, static_cast<size_t>(size));
}

void CloseMapping(MappingHandle mapping) {
  auto* m = reinterpret_cast<Mapping*>(mapping);
  if (m == nullptr) return;
  ::close(m->fd);
  delete m;
}

void* AllocAnonymous(size_t bytes, bool populate) {
  if (bytes == 0) return nullptr;
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
  void* v = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  return v == MAP_FAILED ? nullptr : v;
}

void FreeAnonymous(void* block, size_t bytes) {
  if (block != nullptr && bytes > 0) ::munmap(block, bytes);
}

}  // namespace qpz::plat
