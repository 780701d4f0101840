// Memory status, temporary directory, free space and the clock on Windows.
#include "platform/system.h"

#include <windows.h>

#include "platform/system_seams.h"

namespace qpz::plat {
namespace {

// Free bytes for the caller of the volume whose root is `root` ("C:\").
bool RootFree(const std::string& root, uint64_t* freeBytes) {
  const UINT type = ::GetDriveTypeA(root.c_str());
  if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) return false;
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  // The counts are 32-bit, so the product below is widened at its first factor: 2,000,000 free
  // clusters of 8 sectors of 512 bytes are 8,192,000,000 bytes, too many for 32 bits.
  if (!::GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
    return false;
  }
  *freeBytes = static_cast<uint64_t>(freeClusters) * sectorsPerCluster * bytesPerSector;
  return true;
}

}  // namespace

MemoryStatus GetMemoryStatus() {
  MemoryStatus m;
  MEMORYSTATUSEX status{};
  // The system rejects the record unless its size is set before the call.
  status.dwLength = sizeof(status);
  // On failure the caller gets the record with its initial values; no error is reported.
  if (::GlobalMemoryStatusEx(&status)) {
    m.loadPercent = status.dwMemoryLoad;
    m.totalPhys = status.ullTotalPhys;
    m.availPhys = status.ullAvailPhys;
    m.totalPage = status.ullTotalPageFile;
    m.availPage = status.ullAvailPageFile;
    m.totalVirtual = status.ullTotalVirtual;
    m.availVirtual = status.ullAvailVirtual;
  }
  return m;
}

char PathSeparator() { return '\\'; }

bool DriveFreeBytes(int32_t drive, uint64_t* freeBytes) {
  bool handled = false;
  // The provider is asked before the range check, so it sees any drive number; its answer is final
  // once it sets `handled`.
  const bool ok = FreeBytesFromProvider(drive, std::string(), freeBytes, &handled);
  if (handled) return ok;
  if (drive < 0 || drive >= 26) return false;
  // Drive 0 is A, so 2 gives "C:\".
  const std::string root = {static_cast<char>('A' + drive), ':', '\\'};
  return RootFree(root, freeBytes);
}

// The drive a path begins with ("D:..."), or the volume of a network path
// ("\\server\share\..."); a path without either is on the current drive.
bool PathFreeBytes(const std::string& path, uint64_t* freeBytes) {
  // Drive -1 goes with a query by path, as DriveFreeBytes passes an empty path with its number.
  bool handled = false;
  const bool ok = FreeBytesFromProvider(-1, path, freeBytes, &handled);
  if (handled) return ok;
  if (path.size() >= 2 && path[1] == ':') return RootFree(path.substr(0, 2) + "\\", freeBytes);
  char root[MAX_PATH] = {};
  if (!path.empty() && ::GetVolumePathNameA(path.c_str(), root, sizeof root)) return RootFree(root, freeBytes);
  char current[MAX_PATH] = {};
  const DWORD n = ::GetCurrentDirectoryA(sizeof current, current);
  // A length at or above the buffer's size means the directory did not fit. One without a drive
  // letter, such as a network directory, is refused.
  if (n < 2 || n >= sizeof current || current[1] != ':') return false;
  return RootFree(std::string(current, 2) + "\\", freeBytes);
}

uint32_t TimeGetTime() {
  // A replaced clock takes precedence over the system's, whose 32-bit millisecond count wraps
  // after about 49.7 days.
  if (TimeSource clock = ReplacedTimeSource(); clock != nullptr) return clock();
  return ::timeGetTime();
}

// Negative times become 0, which only yields the time slice; cast directly, -1 would be INFINITE.
void SleepMs(int32_t ms) { ::Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

int32_t UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  // An empty mask counts as a failure, so the result is at least 1.
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  int32_t count = 0;
  // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3.
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

}  // namespace qpz::plat
