// Copies that survive an access fault, as from a mapped file that shrank
// under its mapping or host memory that is not readable.
#pragma once
#include <cstddef>

namespace qpz::plat {

// Copies up to `bytes` from src to dst and returns how many bytes were copied
// before a fault stopped the copy (== bytes when none happened).
size_t GuardedCopy(void* dst, const void* src, size_t bytes);

// Runs fn(arg) and returns true, or false when it faulted on a memory access
// (read fault on a mapping or an unreadable page). fn must not hold locks or
// own resources that a jump out of it would leak.
bool GuardedRun(void (*fn)(void*), void* arg);

}  // namespace qpz::plat
