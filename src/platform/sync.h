// Re-entrant locks, the manual-reset named event, threads.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace qpz::plat {

// A mutual-exclusion section that its owner may enter again.
class RecursiveLock {
 public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;
  void Lock();
  void Unlock();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A manual-reset event. Events of the same name are the same object, as
// named kernel events are (on Windows they are the kernel's own).
class NamedEvent {
 public:
  static std::shared_ptr<NamedEvent> Create(const std::string& name);
  NamedEvent();
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  void Set();
  void Reset();
  // True when the event is (or becomes) signalled within ms milliseconds.
  bool Wait(int32_t ms);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A wake-up call between two threads: Notify makes the next (or the current)
// WaitFor return early; a notification is consumed by the wait it ends.
class WakeSignal {
 public:
  void Notify();
  // True when notified within ms milliseconds (0: only a pending one).
  bool WaitFor(int32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

// A joinable thread started with a C function and an argument.
class Thread {
 public:
  using Entry = uint32_t (*)(void*);
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Start(Entry entry, void* arg);
  // Raises the priority one step above normal where the system allows it.
  void RaisePriority();
  // True when the thread ended within ms milliseconds (it is then joined).
  bool Join(int32_t ms);
  // Gives up on a thread that did not end: on Windows it is ended
  // (TerminateThread); POSIX has no safe forced end of a thread, so there it
  // is detached and left to finish on its own.
  void Abandon();
  bool Running() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qpz::plat
