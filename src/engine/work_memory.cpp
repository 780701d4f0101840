/*
 * Takes zero-filled blocks from calloc and keeps two process-wide atomics, a count of live blocks
 * and a countdown that makes one chosen allocation return nullptr.
 */
#include "engine/work_memory.h"

#include <atomic>
#include <cstdlib>

namespace qpz {
namespace {
std::atomic<int32_t> gFailCountdown{0};
std::atomic<int32_t> gInUse{0};
}  // namespace

void* WorkAlloc(size_t bytes) {
  int32_t countdown = gFailCountdown.load();
  // A countdown of 2 lets this call through and fails the next.
  if (countdown > 0) {
    gFailCountdown.store(countdown - 1);
    if (countdown == 1) return nullptr;
  }
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block != nullptr) gInUse.fetch_add(1);
  return block;
}

void WorkFree(void* block) {
  if (block == nullptr) return;
  gInUse.fetch_sub(1);
  std::free(block);
}

void FailWorkAllocAfter(int32_t n) { gFailCountdown.store(n > 0 ? n : 0); }

int32_t WorkBlocksInUse() { return gInUse.load(); }

}  // namespace qpz
