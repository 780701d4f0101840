// Memory status, temporary directory, free disk space, the millisecond clock,
// the processors the process may use.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qpz::plat {

struct MemoryStatus {
  uint32_t loadPercent = 0;
  uint64_t totalPhys = 0, availPhys = 0;
  uint64_t totalPage = 0, availPage = 0;
  uint64_t totalVirtual = 0, availVirtual = 0;
};
MemoryStatus GetMemoryStatus();

// The path separator of this system.
char PathSeparator();

// Free bytes of drive number n (0 = A, 2 = C); false when the drive does not
// exist or the query fails. On POSIX only drive C exists: the root file system.
bool DriveFreeBytes(int32_t drive, uint64_t* freeBytes);
// Free bytes of the file system that holds `path` (the drive a path begins
// with on Windows; the nearest existing directory of the path on POSIX).
bool PathFreeBytes(const std::string& path, uint64_t* freeBytes);

// Test seam: replaces both free-space queries. The provider gets the drive
// number (or -1) and the path (empty for a drive query) and returns free MiB,
// or a negative value for "query failed". Pass nullptr to restore.
using FreeSpaceProvider = std::function<int64_t(int32_t drive, const std::string& path)>;
void SetFreeSpaceProvider(FreeSpaceProvider provider);

// Milliseconds from an arbitrary start, wrapping at 32 bits.
uint32_t TimeGetTime();
// Test seam: TimeGetTime returns what `clock` returns; nullptr restores the
// system clock.
void SetTimeSource(uint32_t (*clock)());
void SleepMs(int32_t ms);

// Processors this process may run on (its affinity), at least 1.
int32_t UsableProcessors();

}  // namespace qpz::plat
