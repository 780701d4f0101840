// The wake-up call between two threads, over the C++ standard library on
// every system.
#include "platform/sync.h"

#include <chrono>

namespace qpz::plat {

void WakeSignal::Notify() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    pending_ = true;
  }
  cv_.notify_all();
}

bool WakeSignal::WaitFor(int32_t ms) {
  std::unique_lock<std::mutex> lk(mutex_);
  if (ms > 0) cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return pending_; });
  const bool woken = pending_;
  pending_ = false;
  return woken;
}

}  // namespace qpz::plat
