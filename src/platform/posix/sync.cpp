// Locks, events and threads over the C++ standard library and pthreads.
#include "platform/sync.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <map>
#include <thread>

namespace qpz::plat {

struct RecursiveLock::State {
  std::recursive_mutex mutex;
};

RecursiveLock::RecursiveLock() : state_(std::make_unique<State>()) {}
RecursiveLock::~RecursiveLock() = default;
void RecursiveLock::Lock() { state_->mutex.lock(); }
void RecursiveLock::Unlock() { state_->mutex.unlock(); }

// Named events live in a registry of this process; the kernel-wide name of
// the Windows event has no counterpart here.
struct NamedEvent::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
};

NamedEvent::NamedEvent() : state_(std::make_unique<State>()) {}
NamedEvent::~NamedEvent() = default;

// The registry keeps weak pointers, so an event dies with its last owner; a later call with that
// name finds the entry expired, makes a new event and overwrites the entry. One lock spans the
// lookup and the insertion, so two threads asking for the same name at once get the same event. An
// empty name skips the registry and yields a separate event on each call.
std::shared_ptr<NamedEvent> NamedEvent::Create(const std::string& name) {
  static std::mutex registryMutex;
  static std::map<std::string, std::weak_ptr<NamedEvent>> registry;
  std::lock_guard<std::mutex> g(registryMutex);
  if (!name.empty()) {
    auto it = registry.find(name);
    if (it != registry.end()) {
      if (auto existing = it->second.lock()) return existing;
    }
  }
  auto ev = std::make_shared<NamedEvent>();
  if (!name.empty()) registry[name] = ev;
  return ev;
}

// The flag stays up until Reset, so waiters that come later also pass. It changes under the mutex,
// or a waiter could test it, miss the notification and then sleep through it.
void NamedEvent::Set() {
  {
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->signalled = true;
  }
  state_->cv.notify_all();
}

void NamedEvent::Reset() {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->signalled = false;
}

bool NamedEvent::Wait(int32_t ms) {
  std::unique_lock<std::mutex> lk(state_->mutex);
  // Zero or a negative time polls the flag without blocking.
  if (ms <= 0) return state_->signalled;
  return state_->cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return state_->signalled; });
}

struct Thread::State {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

Thread::~Thread() {
  if (state_ && state_->thread.joinable()) state_->thread.detach();
}

bool Thread::Start(Entry entry, void* arg) {
  if (state_ && state_->thread.joinable()) return false;
  auto state = std::make_shared<State>();
  try {
    // The running thread holds its own reference to the state, so it can still report its end
    // after the Thread object has detached it and gone.
    state->thread = std::thread([keep = state, entry, arg]() mutable {
      entry(arg);
      {
        std::lock_guard<std::mutex> g(keep->mutex);
        keep->done = true;
      }
      keep->cv.notify_all();
      keep.reset();
    });
  } catch (...) {
    return false;
  }
  state_ = std::move(state);
  return true;
}

void Thread::RaisePriority() {
  if (!state_ || !state_->thread.joinable()) return;
  // Under the default time-sharing policy Linux has one static priority;
  // a real-time policy needs privileges. Best effort, failures are fine.
  sched_param param{};
  int policy = 0;
  pthread_t h = state_->thread.native_handle();
  if (pthread_getschedparam(h, &policy, &param) == 0 && policy != SCHED_OTHER) {
    param.sched_priority += 1;
    pthread_setschedparam(h, policy, &param);
  }
}

bool Thread::Join(int32_t ms) {
  if (!state_ || !state_->thread.joinable()) return true;
  {
    std::unique_lock<std::mutex> lk(state_->mutex);
    // std::thread::join has no timeout, so the wait is on `done`. On false the thread stays
    // joinable and Join may be called again; on true the real join below waits only for the
    // thread's last steps.
    if (!state_->cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return state_->done; })) return false;
  }
  state_->thread.join();
  state_.reset();
  return true;
}

void Thread::Abandon() {
  // Destroying a std::thread that is still joinable terminates the process, hence the detach
  // before the state is let go.
  if (state_ && state_->thread.joinable()) state_->thread.detach();
  state_.reset();
}

bool Thread::Running() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> g(state_->mutex);
  return !state_->done;
}

}  // namespace qpz::plat
