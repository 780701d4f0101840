// Memory status, temporary directory, free space and the clock on Linux.
#include "platform/system.h"

#include <sched.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/system_seams.h"

namespace qpz::plat {
namespace {
// Counts the blocks open to unprivileged users, so space reserved for root is left out. On failure
// `*freeBytes` is not written.
bool StatFree(const std::string& path, uint64_t* freeBytes) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return false;
  *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}
}  // namespace

MemoryStatus GetMemoryStatus() {
  MemoryStatus m;
  struct sysinfo si {};
  if (::sysinfo(&si) == 0) {
    // The kernel gives the sizes in multiples of mem_unit; a unit of zero is taken as one byte.
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    m.totalPhys = si.totalram * unit;
    m.availPhys = (si.freeram + si.bufferram) * unit;
    m.totalPage = (si.totalram + si.totalswap) * unit;
    m.availPage = (si.freeram + si.bufferram + si.freeswap) * unit;
    // With 8 GiB in all and 2 GiB available this is 100 - 25 = 75. The division rounds the free
    // share down, so the load rounds up.
    m.loadPercent = m.totalPhys ? static_cast<uint32_t>(100 - (m.availPhys * 100) / m.totalPhys) : 0;
  }
  // The address space of a 64-bit process: report the user half as total.
  m.totalVirtual = uint64_t{1} << 47;
  m.availVirtual = m.totalVirtual - m.totalPhys / 64;
  return m;
}

char PathSeparator() { return '/'; }

bool DriveFreeBytes(int32_t drive, uint64_t* freeBytes) {
  bool handled = false;
  bool ok = FreeBytesFromProvider(drive, std::string(), freeBytes, &handled);
  if (handled) return ok;
  if (drive != 2) return false;  // only drive C exists: the root file system
  return StatFree("/", freeBytes);
}

bool PathFreeBytes(const std::string& path, uint64_t* freeBytes) {
  bool handled = false;
  bool ok = FreeBytesFromProvider(-1, path, freeBytes, &handled);
  if (handled) return ok;
  // The nearest existing directory of the path holds it.
  std::string p = path;
  // Climbs one component at a time: for "/data/new/x" with only "/data" present it tries
  // "/data/new/x", "/data/new", then "/data". A relative path with no existing directory in it
  // runs out of slashes and fails.
  while (!p.empty()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return StatFree(p, freeBytes);
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) break;
    // The leading slash is kept, turning "/x" into "/"; the test below then ends the climb, since
    // "/" could not get any shorter.
    p.resize(slash == 0 ? 1 : slash);
    if (p == "/") return StatFree(p, freeBytes);
  }
  return false;
}

uint32_t TimeGetTime() {
  if (TimeSource clock = ReplacedTimeSource(); clock != nullptr) return clock();
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days; take intervals by
  // unsigned subtraction.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void SleepMs(int32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  else std::this_thread::yield();
}

int32_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask comes first because the process may be confined to fewer processors than are
  // online; the online count serves when the mask cannot be read.
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32_t>(online) : 1;
}

}  // namespace qpz::plat
