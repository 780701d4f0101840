// Waits (bounded) for a condition that another thread brings about.
#pragma once
#include "platform/system.h"

namespace qpz::test {

template <typename F>
bool WaitFor(F&& done, int rounds = 300, int32_t sleepMs = 10) {
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    plat::SleepMs(sleepMs);
  }
  return done();
}

}  // namespace qpz::test
