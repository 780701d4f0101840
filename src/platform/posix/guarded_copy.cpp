// Access faults inside a guarded region jump back to it: SIGBUS (a mapped
// file shrank under its mapping) and SIGSEGV (an unreadable page) are caught
// only on threads that are inside a guarded region; any other fault goes to
// the handler that was installed before ours.
#include "platform/guarded_copy.h"

#include <setjmp.h>
#include <signal.h>

#include <mutex>

namespace qpz::plat {
namespace {

thread_local sigjmp_buf* tGuardJump = nullptr;
struct sigaction gPrevBus {}, gPrevSegv {};

void OnFault(int sig, siginfo_t* info, void* ctx) {
  if (tGuardJump != nullptr) siglongjmp(*tGuardJump, 1);
  struct sigaction& prev = sig == SIGBUS ? gPrevBus : gPrevSegv;
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction != nullptr) {
      prev.sa_sigaction(sig, info, ctx);
      return;
    }
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
    prev.sa_handler(sig);
    return;
  }
  // Default action: restore it and let the fault happen again.
  signal(sig, SIG_DFL);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &gPrevBus);
    sigaction(SIGSEGV, &sa, &gPrevSegv);
  });
}

}  // namespace

bool GuardedRun(void (*fn)(void*), void* arg) {
  InstallHandlers();
  sigjmp_buf jump;
  sigjmp_buf* outer = tGuardJump;
  if (sigsetjmp(jump, 1) != 0) {
    tGuardJump = outer;
    return false;
  }
  tGuardJump = &jump;
  fn(arg);
  tGuardJump = outer;
  return true;
}

}  // namespace qpz::plat
