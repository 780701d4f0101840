// The one exception barrier every export goes through: no exception leaves
// the library; a call that throws returns the export's usual failure value.
#pragma once
#include <cstdint>

#include "engine/engine_state.h"

#define QPZ_BUILDING_LIBRARY 1
#include "qpz32d5.h"

namespace qpz::api {

template <typename R, typename F>
R Barrier(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// The usual case: a failure returns the status word.
template <typename F>
int32_t Guard(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return Status();
  }
}

// Exports that need the work buffers return the status word at once while
// the engine is not ready.
template <typename F>
int32_t GuardReady(F&& body) noexcept {
  if (!EngineReady()) return Status();
  return Guard(static_cast<F&&>(body));
}

}  // namespace qpz::api
