// The drum machine's pattern renderer: one block of whole steps of the drum
// stream into the one-bar drum ring, from the host's pattern and section
// tables and the mapped drum sounds.
#pragma once
#include <cstdint>

namespace qpz {

// Adds `frames` mono samples from `source` to interleaved stereo frames at
// `destination`, on the left (speaker <= 120), both (121..135) or right
// (>= 136) channel, saturating to -32 767 .. 32 767. With fade the last 64
// (both) or 32 (one side) frames ramp down. Fewer than 128 frames mix
// nothing.
// `destination` starts on a 4-byte boundary (a frame of the drum ring).
void MixHit(const int16_t* source, int16_t* destination, int32_t frames, int32_t fade, int32_t speaker);
// The same, plainly: the reference the fast form is held to.
void MixHitPlain(const int16_t* source, int16_t* destination, int32_t frames, int32_t fade, int32_t speaker);

// Renders `count` bytes (whole steps) of the drum stream from stream
// position `position` into the drum ring, at the ring offset where the drum
// voice and the drum bus read that position (position mod DrumRingBytes).
// Bars and steps count from the current section's start. Does nothing
// without a pattern table or drum ring.
void RenderDrums(int32_t count, int32_t position);

}  // namespace qpz
