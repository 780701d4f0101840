// The track streaming reader: the stream step of every worker pass, starting
// due play requests and refilling the tracks' data areas from their sample
// files.
#pragma once
#include <cstdint>

#include "engine/track_state.h"

namespace qpz {

enum ReadMode : int32_t {
  kReadOrdinary = 0,   // from the stream step; may sleep when nothing needs data
  kReadFirst = 1,      // first read of a just-started request: sniffs the header
  kReadSkipping = 2,   // during the offset skipping of a request start; never sleeps
};

// The stream step: starts due requests and refills the track data areas,
// reading more while the mixing lags behind the play position.
int32_t StreamStep();
// Starts the next due request of some track. Returns 1 when it dealt with a
// request (started, dropped because unopenable, or a stale cached copy), 0
// when there was nothing to start.
int32_t RequestStart();
// Refills the data area of the track that needs data most.
void ReadStep(int32_t mode);

// Takes the decoder's start from the header of a compressed sample file at
// the start of the data area: format, accumulator (twice the first value),
// first-value flag and read position. False for a header no valid file has.
bool ApplyCompressedHeader(TrackSlot& t, const uint8_t* head);
// Ends a track's request: idle, owned file closed, data area empty.
void EndTrackRequest(TrackSlot& t);
// A position less than 125 000 bytes ahead of the play position while playing.
bool IsLate(int32_t position);
// One play request dropped for lateness.
void CountOverload();

// Test seam: when off, the reader and the stream step do not sleep when idle,
// so tests can drive passes back to back.
void SetIdleSleeps(bool on);
void IdleSleep(int32_t ms);

}  // namespace qpz
