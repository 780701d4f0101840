// Files over the Windows kernel's handles: the kernel itself enforces the
// share modes between opens, of this process and of others.
#include "platform/files.h"

#include <windows.h>

namespace qpz::plat {
namespace {

HANDLE AsHandle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

DWORD DesiredAccess(int access) {
  DWORD rights = 0;
  if (access & kAccessRead) rights |= GENERIC_READ;
  if (access & kAccessWrite) rights |= GENERIC_WRITE;
  return rights;
}

DWORD ShareMode(int share) {
  DWORD mode = 0;
  if (share & kShareRead) mode |= FILE_SHARE_READ;
  if (share & kShareWrite) mode |= FILE_SHARE_WRITE;
  return mode;
}

DWORD Disposition(Creation creation) {
  switch (creation) {
    case Creation::kCreateAlways:
      return CREATE_ALWAYS;
    case Creation::kCreateNew:
      return CREATE_NEW;
    case Creation::kOpenExisting:
      return OPEN_EXISTING;
    case Creation::kOpenAlways:
      return OPEN_ALWAYS;
    case Creation::kTruncateExisting:
      return TRUNCATE_EXISTING;
  }
  return OPEN_EXISTING;
}

FileHandle Open(const char* path, int access, int share, Creation creation, DWORD attributes) {
  if (path == nullptr || path[0] == '\0') return kNoFile;
  DWORD rights = DesiredAccess(access);
  // Truncation needs write access even for a read-only caller.
  if (creation == Creation::kTruncateExisting) rights |= GENERIC_WRITE;
  HANDLE h = ::CreateFileA(path, rights, ShareMode(share), nullptr, Disposition(creation), attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

}  // namespace

FileHandle FileOpen(const char* path, int access, int share, Creation creation) {
  return Open(path, access, share, creation, FILE_ATTRIBUTE_NORMAL);
}

// A temporary file is never opened through a reparse point (a link planted
// at its name), and a creating open makes a new file: the old name is
// deleted first for kCreateAlways, so nothing planted there is written
// through.
FileHandle TempFileOpen(const char* path, int access, int share, Creation creation) {
  if (path == nullptr || path[0] == '\0') return kNoFile;
  const DWORD attributes = ::GetFileAttributesA(path);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || creation != Creation::kCreateAlways) return kNoFile;
  }
  if (exists && creation == Creation::kCreateAlways) {
    ::DeleteFileA(path);
    creation = Creation::kCreateNew;
  }
  return Open(path, access, share, creation, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
}

int32_t FileRead(FileHandle h, void* buffer, int32_t bytes) {
  if (!IsFile(h) || bytes < 0 || (buffer == nullptr && bytes > 0)) return -1;
  int32_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < bytes) {
    DWORD n = 0;
    if (!::ReadFile(AsHandle(h), p + done, static_cast<DWORD>(bytes - done), &n, nullptr)) {
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

// Reads through an OVERLAPPED offset, then puts the file position back where
// it was (a synchronous handle moves it to the end of the read).
int32_t FileReadAt(FileHandle h, int64_t offset, void* buffer, int32_t bytes) {
  if (!IsFile(h) || bytes < 0 || offset < 0 || (buffer == nullptr && bytes > 0)) return -1;
  const int64_t position = FileSeek(h, 0, SeekFrom::kCurrent);
  if (position < 0) return -1;
  int32_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < bytes) {
    OVERLAPPED at{};
    const uint64_t where = static_cast<uint64_t>(offset) + static_cast<uint64_t>(done);
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD n = 0;
    if (!::ReadFile(AsHandle(h), p + done, static_cast<DWORD>(bytes - done), &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      if (done == 0) done = -1;
      break;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  FileSeek(h, position, SeekFrom::kBegin);
  return done;
}

int32_t FileWrite(FileHandle h, const void* buffer, int32_t bytes) {
  if (!IsFile(h) || bytes < 0 || (buffer == nullptr && bytes > 0)) return -1;
  int32_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < bytes) {
    DWORD n = 0;
    if (!::WriteFile(AsHandle(h), p + done, static_cast<DWORD>(bytes - done), &n, nullptr) || n == 0) {
      return done > 0 ? done : -1;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t FileSeek(FileHandle h, int64_t offset, SeekFrom from) {
  if (!IsFile(h)) return -1;
  const DWORD method = from == SeekFrom::kBegin ? FILE_BEGIN : from == SeekFrom::kCurrent ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER now;
  if (!::SetFilePointerEx(AsHandle(h), distance, &now, method)) return -1;
  return static_cast<int64_t>(now.QuadPart);
}

int64_t FileSize(FileHandle h) {
  if (!IsFile(h)) return -1;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(AsHandle(h), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

bool FileSetEnd(FileHandle h) { return IsFile(h) && ::SetEndOfFile(AsHandle(h)) != 0; }

// Windows allocates the clusters of a file's length when the end is set: a
// file extended this way has its space, and a full disk refuses the end.
bool FileReserve(FileHandle h, int64_t bytes) {
  if (!IsFile(h) || bytes < 0) return false;
  const int64_t position = FileSeek(h, 0, SeekFrom::kCurrent);
  const int64_t size = FileSize(h);
  if (position < 0 || size < 0) return false;
  if (size >= bytes) return true;
  bool ok = FileSeek(h, bytes, SeekFrom::kBegin) == bytes && FileSetEnd(h);
  if (ok) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = bytes;
    ::SetFileInformationByHandle(AsHandle(h), FileAllocationInfo, &allocation, sizeof(allocation));
  }
  FileSeek(h, position, SeekFrom::kBegin);
  return ok;
}

// Not measured on Windows' file systems: the writes allocate as they go.
bool FileAllocateAhead(FileHandle, int64_t) { return false; }

bool FileFlush(FileHandle h) { return IsFile(h) && ::FlushFileBuffers(AsHandle(h)) != 0; }

bool FileClose(FileHandle h) { return IsFile(h) && ::CloseHandle(AsHandle(h)) != 0; }

bool FileDelete(const char* path) { return path != nullptr && ::DeleteFileA(path) != 0; }

bool FileExists(const char* path) {
  return path != nullptr && path[0] != '\0' && ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool MakeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (::CreateDirectoryA(path, nullptr)) return true;
  const DWORD attributes = ::GetFileAttributesA(path);
  return ::GetLastError() == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileRename(const char* from, const char* to) {
  return from != nullptr && to != nullptr && ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace qpz::plat
