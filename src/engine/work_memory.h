// The allocator of the engine's work memory, with a seam that lets tests make
// an allocation fail.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qpz {

// Zero-filled block, or nullptr.
void* WorkAlloc(size_t bytes);
void WorkFree(void* block);

// Test seam: the allocation `n` calls from now fails (1 = the next one);
// 0 or less switches failures off.
void FailWorkAllocAfter(int32_t n);
// Blocks currently allocated through WorkAlloc.
int32_t WorkBlocksInUse();

}  // namespace qpz
