// The test seams of platform/system.h that both backends share: the
// replaced free-space queries and the replaced millisecond clock.
#pragma once
#include <cstdint>
#include <string>

namespace qpz::plat {

// Asks the free-space provider, when one is set (*handled); true with
// *freeBytes when it answered with a size.
bool FreeBytesFromProvider(int32_t drive, const std::string& path, uint64_t* freeBytes, bool* handled);

// The clock SetTimeSource installed, or null for the system's.
using TimeSource = uint32_t (*)();
TimeSource ReplacedTimeSource();

}  // namespace qpz::plat
