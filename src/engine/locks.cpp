#include "engine/locks.h"

namespace qpz {

void CreateLocks() {
  // Created in the order OutputLock, MixLock, ReaderLock, SaveLock,
  // ClockLock, TransferLock, PlayerLock.
  for (auto& lock : gEngine.worker.Locks) {
    if (!lock) lock = std::make_unique<plat::RecursiveLock>();
  }
  gEngine.worker.LocksReady = 1;
}

void DeleteLocks() {
  gEngine.worker.LocksReady = 0;
  for (auto& lock : gEngine.worker.Locks) lock.reset();
}

}  // namespace qpz
