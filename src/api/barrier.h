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

// The boundary checks no state: an export's behaviour without the engine
// ready is its engine function's first check (EngineReady), so that the
// tests and the internal callers of that function get the same answer.

}  // namespace qpz::api
