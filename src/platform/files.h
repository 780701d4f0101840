// Files with Windows-style access, share and creation modes.
#pragma once
#include <cstdint>

namespace qpz::plat {

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// A host handle of 0 or -1 means "none".
inline bool IsFile(FileHandle h) { return h != 0 && h != kNoFile; }

enum FileAccess : int { kAccessRead = 1, kAccessWrite = 2, kAccessReadWrite = 3 };
enum FileShare : int { kShareNone = 0, kShareRead = 1, kShareWrite = 2, kShareReadWrite = 3 };
enum class Creation {
  kCreateAlways,     // create, or truncate an existing file
  kCreateNew,        // fail if the file exists
  kOpenExisting,     // fail if the file does not exist
  kOpenAlways,       // open, or create if missing
  kTruncateExisting  // fail if missing, else truncate
};
enum class SeekFrom { kBegin, kCurrent, kEnd };

// Opens a file. Share modes are enforced between the opens of this process
// the way the Windows kernel enforces them: a new open fails when its access
// is not allowed by an existing open's share mode or vice versa.
FileHandle FileOpen(const char* path, int access, int share, Creation creation);
// Opens a temporary file: never through a symbolic link, and a creating open
// (kCreateAlways, kCreateNew, kOpenAlways when missing) makes a new file at
// the name, removing what stood there first for kCreateAlways, so nothing
// planted at the name is written through.
FileHandle TempFileOpen(const char* path, int access, int share, Creation creation);
// Returns bytes read, or -1 on error.
int32_t FileRead(FileHandle h, void* buffer, int32_t bytes);
// Returns bytes written, or -1 on error.
int32_t FileWrite(FileHandle h, const void* buffer, int32_t bytes);
// Reads at an absolute offset without moving the file position.
int32_t FileReadAt(FileHandle h, int64_t offset, void* buffer, int32_t bytes);
// Returns the new position, or -1.
int64_t FileSeek(FileHandle h, int64_t offset, SeekFrom from);
// Returns the size in bytes, or -1.
int64_t FileSize(FileHandle h);
// Cuts or extends the file at the current position.
bool FileSetEnd(FileHandle h);
// Gives the file `bytes` bytes of real disk space (not a sparse hole), so
// that writing through a mapping of it cannot fault on a full disk. False
// when the space is not there.
bool FileReserve(FileHandle h, int64_t bytes);
// Allocates the disk space of the file's first `bytes` bytes and leaves its
// length as it is: writes that then fill the file skip most of the file
// system's allocation work, and a file cut short (or left by a crash) ends
// where its last write ended. Space past the end goes again when the end is
// set. Only a hint: false where the system cannot do it.
bool FileAllocateAhead(FileHandle h, int64_t bytes);
bool FileFlush(FileHandle h);
bool FileClose(FileHandle h);
bool FileDelete(const char* path);
bool FileExists(const char* path);
// Creates one directory level; an existing directory counts as success.
bool MakeDirectory(const char* path);
// Replaces `to` by `from` atomically where the system allows it.
bool FileRename(const char* from, const char* to);

}  // namespace qpz::plat
