// The recording request that starts a take together with the arrangement,
// and what the effect keywords read and set of it: "RecMode" and
// "GetVersatz" call these. Linking this file plugs the recording into the
// output start (the click, then the armed request) and into the transport
// (the start right after pre-roll, the recording position of the clock).
#pragma once
#include <cstdint>

namespace qpz {

// "RecMode": RecordRequest = value; 0 also forgets the measured offset,
// the other measurement fields and DuplexLevel. Returns 1.
int32_t SetRecMode(int32_t value);
// "GetVersatz": RecordOffset, the first measured distance in mono bytes.
int32_t GetVersatz();
// The armed request: 0 off, 1 armed, 2 armed with the click, 3 started.
int32_t RecordRequestValue();

}  // namespace qpz
