// The seven engine locks. A scope takes its lock only while the locks exist
// (LocksReady), so code of other subsystems may run before AInit and after
// AEnd.
#pragma once
#include "engine/engine_state.h"

namespace qpz {

void CreateLocks();
void DeleteLocks();

class LockScope {
 public:
  explicit LockScope(LockId id) {
    if (gEngine.worker.LocksReady == 1 && gEngine.worker.Locks[id]) {
      lock_ = gEngine.worker.Locks[id].get();
      lock_->Lock();
    }
  }
  ~LockScope() {
    if (lock_ != nullptr) lock_->Unlock();
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  plat::RecursiveLock* lock_ = nullptr;
};

}  // namespace qpz
