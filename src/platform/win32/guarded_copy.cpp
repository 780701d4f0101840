// Access faults inside a guarded region return to it. GCC has no structured
// exception blocks, so a vectored exception handler does it: when the
// faulting thread has a recovery point (a per-thread slot), the handler
// sends the thread to a small function that jumps back to that point;
// faults of threads outside a guarded region go on to the next handler.
//
// The copy is done by plain loads, never through ReadProcessMemory on the
// own process (Wine copies through a no-access page there).
#include "platform/guarded_copy.h"

#include <windows.h>

#include <cstdint>

namespace qpz::plat {
namespace {

// The buffer of __builtin_setjmp: frame pointer, resume address, stack
// pointer and two words of the compiler's.
using RecoveryPoint = void* [5];

class FaultGuard {
 public:
  FaultGuard() {
    slot_ = ::TlsAlloc();
    if (slot_ != TLS_OUT_OF_INDEXES) handler_ = ::AddVectoredExceptionHandler(1, &FaultGuard::OnException);
  }
  // The handler is code of this module: it goes before the module does.
  ~FaultGuard() {
    if (handler_ != nullptr) ::RemoveVectoredExceptionHandler(handler_);
    if (slot_ != TLS_OUT_OF_INDEXES) ::TlsFree(slot_);
  }
  bool Ready() const { return handler_ != nullptr; }
  RecoveryPoint* Current() const { return static_cast<RecoveryPoint*>(::TlsGetValue(slot_)); }
  void SetCurrent(RecoveryPoint* point) const { ::TlsSetValue(slot_, point); }

 private:
  static LONG CALLBACK OnException(EXCEPTION_POINTERS* info);

  DWORD slot_ = TLS_OUT_OF_INDEXES;
  void* handler_ = nullptr;
};

FaultGuard& Guard() {
  static FaultGuard guard;
  return guard;
}

// Runs on the faulting thread once the system has finished dispatching the
// fault, as an ordinary call: it leaves for the recovery point.
[[noreturn]] void ResumeAtRecoveryPoint() {
  RecoveryPoint* point = Guard().Current();
  __builtin_longjmp(*point, 1);
}

LONG CALLBACK FaultGuard::OnException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_IN_PAGE_ERROR) return EXCEPTION_CONTINUE_SEARCH;
  if (Guard().Current() == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* context = info->ContextRecord;
#if defined(_M_IX86) || defined(__i386__)
  // A fresh call frame below the faulting one: 16-byte aligned before the
  // (never used) return address, as a call leaves it.
  uintptr_t sp = (static_cast<uintptr_t>(context->Esp) - 256) & ~uintptr_t{15};
  sp -= sizeof(uintptr_t);
  *reinterpret_cast<uintptr_t*>(sp) = 0;
  context->Esp = static_cast<DWORD>(sp);
  context->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&ResumeAtRecoveryPoint));
#else
  uintptr_t sp = (static_cast<uintptr_t>(context->Rsp) - 256) & ~uintptr_t{15};
  sp -= sizeof(uintptr_t);
  *reinterpret_cast<uintptr_t*>(sp) = 0;
  context->Rsp = sp;
  context->Rip = reinterpret_cast<uintptr_t>(&ResumeAtRecoveryPoint);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Kept out of line so that the recovery point's frame is its own.
__attribute__((noinline)) bool RunWithRecovery(void (*fn)(void*), void* arg) {
  FaultGuard& guard = Guard();
  RecoveryPoint* outer = guard.Current();
  RecoveryPoint point;
  if (__builtin_setjmp(point) != 0) {
    guard.SetCurrent(outer);
    return false;
  }
  guard.SetCurrent(&point);
  fn(arg);
  guard.SetCurrent(outer);
  return true;
}

}  // namespace

bool GuardedRun(void (*fn)(void*), void* arg) {
  if (!Guard().Ready()) {
    fn(arg);
    return true;
  }
  return RunWithRecovery(fn, arg);
}

}  // namespace qpz::plat
