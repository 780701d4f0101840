// Whole-file mappings and anonymous (page-file backed) blocks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace qpz::plat {

// A mapping object, separate from its views like the Windows one.
using MappingHandle = intptr_t;
constexpr MappingHandle kNoMapping = 0;

// Creates a mapping of the whole file (size 0) or of `size` bytes, which
// extends a writable file. Fails for an empty file, like the Windows kernel.
MappingHandle CreateMapping(FileHandle file, bool writable, int64_t size = 0);
// Maps a view of the whole mapping; returns nullptr on failure.
void* MapView(MappingHandle mapping, bool writable);
int64_t MappingSize(MappingHandle mapping);
void UnmapView(void* view, int64_t size);
void CloseMapping(MappingHandle mapping);

// Zero-filled memory from the system's pages; nullptr on failure. With
// `populate` every page is there on return (no fault on first use);
// without, a page comes at its first touch, so memory that is mostly left
// unused costs nothing.
void* AllocAnonymous(size_t bytes, bool populate = true);
void FreeAnonymous(void* block, size_t bytes);

}  // namespace qpz::plat
