// Files over POSIX descriptors, with the share modes of the Windows kernel
// enforced between the opens of this process.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace qpz::plat {
namespace {

struct OpenRecord {
  int fd;  // -1: free
  dev_t dev;
  ino_t ino;
  int access;
  int share;
};

// A fixed table, so that opening a file (which the engine's worker does
// while streaming) never allocates memory. Opens beyond its size are not
// tracked and so not subject to share checks.
constexpr int kMaxTrackedOpens = 512;
struct OpenRecords {
  OpenRecord records[kMaxTrackedOpens];
  OpenRecords() {
    for (auto& r : records) r.fd = -1;
  }
};

// Never destroyed: the tear-down at unload closes files after the library's
// other static objects may be gone.
std::mutex& TableMutex() {
  static auto* m = new std::mutex;
  return *m;
}
OpenRecords& OpenTable() {
  static auto* t = new OpenRecords;
  return *t;
}

void Track(int fd, const OpenRecord& rec) {
  for (auto& r : OpenTable().records) {
    if (r.fd == -1) {
      r = rec;
      r.fd = fd;
      return;
    }
  }
}

void Untrack(int fd) {
  for (auto& r : OpenTable().records) {
    if (r.fd == fd) r.fd = -1;
  }
}

// Windows rule: the new open must be allowed by every existing open's share
// mode, and every existing open's access by the new share mode. A truncating
// creation needs write access of its own.
bool ShareAllows(const struct stat& st, int access, int share) {
  for (const auto& rec : OpenTable().records) {
    if (rec.fd == -1) continue;
    if (rec.dev != st.st_dev || rec.ino != st.st_ino) continue;
    if ((access & kAccessRead) && !(rec.share & kShareRead)) return false;
    if ((access & kAccessWrite) && !(rec.share & kShareWrite)) return false;
    if ((rec.access & kAccessRead) && !(share & kShareRead)) return false;
    if ((rec.access & kAccessWrite) && !(share & kShareWrite)) return false;
  }
  return true;
}

// One open under the table lock. A temporary file's open (noLinks) looks at
// the name itself, never at a link's target, and creates only new files.
FileHandle OpenLocked(const char* path, int access, int share, Creation creation, bool noLinks) {
  struct stat st {};
  const bool exists = (noLinks ? ::lstat(path, &st) : ::stat(path, &st)) == 0;
  if (exists && S_ISDIR(st.st_mode)) return kNoFile;
  if (exists && !ShareAllows(st, access, share)) return kNoFile;

  int flags = O_CLOEXEC;
  if ((access & kAccessRead) && (access & kAccessWrite)) flags |= O_RDWR;
  else if (access & kAccessWrite) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  switch (creation) {
    case Creation::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Creation::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case Creation::kOpenExisting: break;
    case Creation::kOpenAlways: flags |= O_CREAT; break;
    case Creation::kTruncateExisting: flags |= O_TRUNC; break;
  }
  if (noLinks) {
    flags |= O_NOFOLLOW;
    if (creation == Creation::kCreateAlways) {
      // A new file in place of whatever stands at the name (a link, a file
      // linked elsewhere), never a truncation through it.
      if (exists) ::unlink(path);
      flags = (flags & ~O_TRUNC) | O_EXCL;
    } else if (creation == Creation::kOpenAlways && !exists) {
      flags |= O_EXCL;
    }
  }
  // An empty file is not truncated again (it is cut below should it have
  // grown meanwhile): some file systems take the truncation of a file as
  // its replacement and write all of it out when it is closed.
  const bool emptyAlready =
      exists && S_ISREG(st.st_mode) && st.st_size == 0 && (flags & O_TRUNC) && (access & kAccessWrite);
  if (emptyAlready) flags &= ~O_TRUNC;
  if ((flags & O_TRUNC) && !(access & kAccessWrite)) {
    // Truncation needs a writable descriptor even for a read-only caller.
    flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
  }
  int fd;
  do {
    fd = ::open(path, flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  if (::fstat(fd, &st) != 0 || (noLinks && !S_ISREG(st.st_mode)) ||
      (emptyAlready && st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return kNoFile;
  }
  Track(fd, OpenRecord{fd, st.st_dev, st.st_ino, access, share});
  return static_cast<FileHandle>(fd);
}

}  // namespace

FileHandle FileOpen(const char* path, int access, int share, Creation creation) {
  if (path == nullptr || path[0] == '\0') return kNoFile;
  std::lock_guard<std::mutex> guard(TableMutex());
  return OpenLocked(path, access, share, creation, false);
}

FileHandle TempFileOpen(const char* path, int access, int share, Creation creation) {
  if (path == nullptr || path[0] == '\0') return kNoFile;
  std::lock_guard<std::mutex> guard(TableMutex());
  return OpenLocked(path, access, share, creation, true);
}

int32_t FileRead(FileHandle h, void* buffer, int32_t bytes) {
  if (!IsFile(h) || bytes < 0) return -1;
  int32_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < bytes) {
    ssize_t n = ::read(static_cast<int>(h), p + done, static_cast<size_t>(bytes - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t FileReadAt(FileHandle h, int64_t offset, void* buffer, int32_t bytes) {
  if (!IsFile(h) || bytes < 0 || offset < 0) return -1;
  int32_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < bytes) {
    ssize_t n = ::pread(static_cast<int>(h), p + done, static_cast<size_t>(bytes - done),
                        static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t FileWrite(FileHandle h, const void* buffer, int32_t bytes) {
  if (!IsFile(h) || bytes < 0) return -1;
  int32_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < bytes) {
    ssize_t n = ::write(static_cast<int>(h), p + done, static_cast<size_t>(bytes - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t FileSeek(FileHandle h, int64_t offset, SeekFrom from) {
  if (!IsFile(h)) return -1;
  int whence = from == SeekFrom::kBegin ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(static_cast<int>(h), static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t FileSize(FileHandle h) {
  if (!IsFile(h)) return -1;
  struct stat st {};
  if (::fstat(static_cast<int>(h), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileSetEnd(FileHandle h) {
  int64_t pos = FileSeek(h, 0, SeekFrom::kCurrent);
  if (pos < 0) return false;
  return ::ftruncate(static_cast<int>(h), static_cast<off_t>(pos)) == 0;
}

bool FileReserve(FileHandle h, int64_t bytes) {
  if (!IsFile(h) || bytes < 0) return false;
  int r;
  do {
    r = ::posix_fallocate(static_cast<int>(h), 0, static_cast<off_t>(bytes));
  } while (r == EINTR);
  return r == 0;
}

bool FileAllocateAhead(FileHandle h, int64_t bytes) {
  if (!IsFile(h) || bytes <= 0) return false;
#ifdef FALLOC_FL_KEEP_SIZE
  int r;
  do {
    r = ::fallocate(static_cast<int>(h), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  } while (r != 0 && errno == EINTR);
  return r == 0;
#else
  return false;
#endif
}

bool FileFlush(FileHandle h) { return IsFile(h) && ::fsync(static_cast<int>(h)) == 0; }

bool FileClose(FileHandle h) {
  if (!IsFile(h)) return false;
  {
    std::lock_guard<std::mutex> guard(TableMutex());
    Untrack(static_cast<int>(h));
  }
  return ::close(static_cast<int>(h)) == 0;
}

bool FileDelete(const char* path) { return path != nullptr && ::unlink(path) == 0; }

bool FileExists(const char* path) {
  struct stat st {};
  return path != nullptr && ::stat(path, &st) == 0;
}

bool MakeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (::mkdir(path, 0755) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileRename(const char* from, const char* to) {
  return from != nullptr && to != nullptr && std::rename(from, to) == 0;
}

}  // namespace qpz::plat
