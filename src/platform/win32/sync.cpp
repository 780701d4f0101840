// Locks, events and threads over the Windows kernel: critical sections, the
// kernel's named manual-reset event, and CreateThread.
#include "platform/sync.h"

#include <windows.h>

#include <atomic>
#include <new>

#include "platform/win32/loader_lock.h"

namespace qpz::plat {
namespace {
std::atomic<bool> gLoaderLockHeld{false};
}  // namespace

void SetLoaderLockHeld(bool held) { gLoaderLockHeld = held; }
bool LoaderLockHeld() { return gLoaderLockHeld; }

struct RecursiveLock::State {
  CRITICAL_SECTION section;
};

RecursiveLock::RecursiveLock() : state_(std::make_unique<State>()) { ::InitializeCriticalSection(&state_->section); }
RecursiveLock::~RecursiveLock() { ::DeleteCriticalSection(&state_->section); }
void RecursiveLock::Lock() { ::EnterCriticalSection(&state_->section); }
void RecursiveLock::Unlock() { ::LeaveCriticalSection(&state_->section); }

struct NamedEvent::State {
  HANDLE event = nullptr;
};

NamedEvent::NamedEvent() : state_(std::make_unique<State>()) {}
NamedEvent::~NamedEvent() {
  if (state_->event != nullptr) ::CloseHandle(state_->event);
}

// Opens the kernel's event of that name (another NamedEvent of the name, in
// this process or another, gets the same one), manual reset, not signalled
// when new. An empty name makes an unnamed event.
std::shared_ptr<NamedEvent> NamedEvent::Create(const std::string& name) {
  auto ev = std::make_shared<NamedEvent>();
  ev->state_->event = ::CreateEventA(nullptr, TRUE, FALSE, name.empty() ? nullptr : name.c_str());
  if (ev->state_->event == nullptr) throw std::bad_alloc();
  return ev;
}

void NamedEvent::Set() { ::SetEvent(state_->event); }

void NamedEvent::Reset() { ::ResetEvent(state_->event); }

bool NamedEvent::Wait(int32_t ms) {
  return ::WaitForSingleObject(state_->event, ms > 0 ? static_cast<DWORD>(ms) : 0) == WAIT_OBJECT_0;
}

// The thread's record: shared by the Thread and by the thread itself, which
// signals `finished` when its entry has returned.
namespace {
struct ThreadRecord {
  HANDLE thread = nullptr;
  HANDLE finished = nullptr;
  Thread::Entry entry = nullptr;
  void* arg = nullptr;
  ~ThreadRecord() {
    if (thread != nullptr) ::CloseHandle(thread);
    if (finished != nullptr) ::CloseHandle(finished);
  }
};

DWORD WINAPI ThreadMain(void* param) {
  auto* handed = static_cast<std::shared_ptr<ThreadRecord>*>(param);
  std::shared_ptr<ThreadRecord> record = std::move(*handed);
  delete handed;
  const DWORD code = record->entry(record->arg);
  ::SetEvent(record->finished);
  return code;
}
}  // namespace

struct Thread::State : ThreadRecord {};

Thread::~Thread() = default;

bool Thread::Start(Entry entry, void* arg) {
  if (Running()) return false;
  auto state = std::make_shared<State>();
  state->entry = entry;
  state->arg = arg;
  state->finished = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (state->finished == nullptr) return false;
  auto* handed = new (std::nothrow) std::shared_ptr<ThreadRecord>(state);
  if (handed == nullptr) return false;
  state->thread = ::CreateThread(nullptr, 0, ThreadMain, handed, 0, nullptr);
  if (state->thread == nullptr) {
    delete handed;
    return false;
  }
  state_ = std::move(state);
  return true;
}

void Thread::RaisePriority() {
  if (state_) ::SetThreadPriority(state_->thread, THREAD_PRIORITY_ABOVE_NORMAL);
}

// Waits for the entry to return, then for the thread's end. During the
// library's detach the loader lock holds that end back: the thread, past
// the entry and a few instructions from its exit, is ended instead.
bool Thread::Join(int32_t ms) {
  if (!state_) return true;
  if (::WaitForSingleObject(state_->finished, ms > 0 ? static_cast<DWORD>(ms) : 0) != WAIT_OBJECT_0) return false;
  if (LoaderLockHeld()) {
    ::TerminateThread(state_->thread, 0);
  } else {
    ::WaitForSingleObject(state_->thread, INFINITE);
  }
  state_.reset();
  return true;
}

void Thread::Abandon() {
  if (state_ && Running()) ::TerminateThread(state_->thread, 1);
  state_.reset();
}

bool Thread::Running() const {
  return state_ && ::WaitForSingleObject(state_->finished, 0) != WAIT_OBJECT_0;
}

}  // namespace qpz::plat
