// The single-sample player: a prepared sample mapped from RecordNameB, played
// on voice 4 through the pitch shifter (dry ring) and the effect chain (wet
// ring), looped in phase with the arrangement or once.
#pragma once
#include <cstdint>

namespace qpz {

// RWaveLaden: prepares the sample (unless mode is 123), maps RecordNameB and
// starts voice 4 (unless KonvertMode is 3 or 4). 0 loaded (also without
// locks), 1 failed.
int32_t LoadSample(const char* name, int32_t mode, intptr_t file, int32_t offset, int32_t length);
// RWaveStop: unmaps the sample and releases voice 4. 0 without locks, else 1.
int32_t StopSample();
// RWaveGetTime: the arrangement voice's position in mono bytes; 0 before the
// arrangement output first started.
int32_t SampleTime();
// RWaveTransfer: takes and releases TransferLock. Returns 0.
int32_t SampleTransfer();

// Starts the loaded sample on the slot (always 4), or renders it to
// CaptureFile when a render is requested.
void StartSamplePlayback(int32_t slot);
// Produces bytes / 2 samples into the dry and the wet ring; `written` is the
// voice's write count (the effect chain's ring position).
void ProduceSampleBlock(int32_t bytes, int32_t written);
// The length in bytes that `bytes` of sample take at the current key pitch
// in stretch mode.
int64_t StretchedLength(int64_t bytes);
// The bytes of sample after which a one-shot falls silent: SampleBytes, or
// its stretched length in stretch mode.
int64_t SampleEnd();

// Start-up: the player empty, LoopMode 1, its hooks in the output streaming.
void ResetSamplePlayer();
// Tear-down: the mapped sample released.
void CloseSamplePlayer();

}  // namespace qpz
