// Read-ahead of the tracks' sample files on a small fixed pool of helper
// threads. A streaming track reads its file only when its data area is
// nearly empty, and then reads on from where the last read ended: so after
// each read of a track's own file the next one is known (its position, and
// at most a data area of bytes). A helper reads those bytes into the track's
// block beforehand, and the worker's next read becomes a copy from memory
// another core filled. Whenever the block does not hold exactly what a
// direct read would give now, the read is direct.
//
// Only files the engine opened itself take part: their handles are the
// track's alone, so nothing else moves their position or closes them. While
// a helper reads a track's handle the worker does nothing else with it; it
// waits for that one read (never for a read not yet begun, which it takes
// back) before it reads, seeks or closes the handle itself.
#pragma once
#include <cstdint>

#include "platform/files.h"

namespace qpz {

// Starts the helpers (once; a second call with other sizes restarts them)
// with one block of `blockBytes` for each of `trackCount` tracks. Without
// memory or threads the reads stay direct.
void StartReadAhead(int32_t trackCount, int32_t blockBytes);
// Ends the helpers and frees the blocks. The tracks' read-aheads must have
// been forgotten (their files closed) first.
void StopReadAhead();

// Reads `bytes` at the current position of track `track`'s own file `h`, as
// plat::FileRead does (the count read, or -1), taking them from the track's
// block when it holds them; `extentLeft` is how much of the file the track
// still reads from that position. After a full read the next read-ahead is
// queued.
int32_t ReadAheadFileRead(int32_t track, plat::FileHandle h, void* buffer, int32_t bytes, int32_t extentLeft);
// The track's file is about to be closed or moved: any read-ahead of it is
// taken back, or waited for when a helper is reading it now.
void ForgetReadAhead(int32_t track);

// Test seam: off, every read is direct (the reference) and nothing is
// queued. On by default.
void SetReadAheadOn(bool on);
// Reads served from a block since the start (for tests and benchmarks).
int64_t ReadAheadServed();
// Test seam: waits until no read-ahead of the track is queued or under way,
// so that a test can drive the served path deterministically.
void AwaitReadAhead(int32_t track);

}  // namespace qpz
