/*
 * Holds the replaced free-space provider behind a mutex and the replaced clock in an atomic
 * pointer, which is read without a lock.
 */
#include "platform/system_seams.h"

#include <atomic>
#include <mutex>

#include "platform/system.h"

namespace qpz::plat {
namespace {
std::mutex gProviderMutex;
FreeSpaceProvider gProvider;
std::atomic<TimeSource> gTimeSource{nullptr};
}  // namespace

bool FreeBytesFromProvider(int32_t drive, const std::string& path, uint64_t* freeBytes, bool* handled) {
  std::lock_guard<std::mutex> g(gProviderMutex);
  *handled = static_cast<bool>(gProvider);
  if (!*handled) return false;
  // The provider runs with the mutex held, so it must not call SetFreeSpaceProvider itself.
  int64_t mib = gProvider(drive, path);
  // *handled stays true, telling a failed query from no provider.
  if (mib < 0) return false;
  *freeBytes = static_cast<uint64_t>(mib) * 1048576u;
  return true;
}

void SetFreeSpaceProvider(FreeSpaceProvider provider) {
  std::lock_guard<std::mutex> g(gProviderMutex);
  gProvider = std::move(provider);
}

TimeSource ReplacedTimeSource() { return gTimeSource.load(); }

void SetTimeSource(uint32_t (*clock)()) { gTimeSource = clock; }

}  // namespace qpz::plat
