// The track table: TrackSlot per track and the PlayEvent rings.
#pragma once
#include <cstdint>

#include "engine/shared.h"

#include "engine/core_state.h"

namespace qpz {

constexpr int kQueueLength = 30;
constexpr int kEventAreaBytes = 7920;  // in front of each track's data area
constexpr int kFileNameChars = 222;
// The kind value (the text "c") of a request whose file the engine opens by
// name; any other kind is a region of a file the host holds open.
constexpr int16_t kKindNamedFile = 99;

// Track formats.
constexpr int32_t kFormatCompressed = 0x01;
constexpr int32_t kFormat44k = 0x02;
constexpr int32_t kFormat22k = 0x04;
constexpr int32_t kFormat11k = 0x08;
constexpr int32_t kFormat8Bit = 0x10;
constexpr int32_t kFormatStereo = 0x20;

// Track pans (TrackSlot::Pan, set by AMitte): the centre mixes into the left
// channel and the mono copy puts it into the right; left and right mix into
// one channel only; any other value 15..240 splits the track between both
// channels (128 gives both full gain).
constexpr int16_t kTrackPanCentre = 0;
constexpr int16_t kTrackPanLeft = 1;
constexpr int16_t kTrackPanRight = 2;
constexpr int16_t kTrackPanEven = 128;

// Track states.
constexpr int16_t kTrackIdle = 0;
constexpr int16_t kTrackStarted = -2;
constexpr int16_t kTrackStreaming = -1;
constexpr int16_t kTrackAllRead = 1;

// One queued play request. With 64-bit pointers the record does not fit the
// 264 bytes a 32-bit build gives it, so the rings live in a table of their
// own (TrackTable::EventRings) rather than in front of each data area.
struct PlayEvent {
  int32_t Start;
  int32_t End;
  int32_t Offset;
  int16_t Reserved1;
  int16_t Reserved2;
  int16_t SampleId;
  char FileName[kFileNameChars];
  const int16_t* KindRef;
  int32_t RegionSize;
  int32_t FileOffset;
  intptr_t FileHandle;
  intptr_t FileHandle2;
  int32_t Volume;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PlayEvent) == 264, "a 32-bit build keeps the 264-byte play request");
#endif

struct TrackSlot {
  uint8_t* DictRight;
  uint8_t* DictLeft;
  int16_t Accumulator;
  int32_t ReadPos;
  int32_t DataStart;
  int16_t HeaderLen;
  int32_t DataEnd;
  int32_t FileRead;
  int32_t Filled;
  int32_t FileSize;
  int32_t Format;
  int32_t SourceEnd;
  int32_t ChunkLen;
  int32_t Produced;
  int32_t MixPos;
  int32_t EndPos;
  int32_t Skip;
  int32_t EventVolume;
  int16_t FirstPending;
  Shared<int16_t> Pan;
  intptr_t FileHandle;
  int32_t OwnsHandle;
  int32_t FilePos;
  int16_t State;
  PlayEvent* Events;
  Shared<int16_t> QueueHead;
  Shared<int16_t> QueueTail;
  int16_t CachedId;
  int16_t* RingBase;
  uint8_t* TrackRingsBase;
  Shared<int32_t> TrackVolume;
  int32_t RingBytes;
};

struct TrackTable {
  TrackSlot Tracks[kMaxTrackSlots] = {};
  PlayEvent EventRings[kMaxTrackSlots][kQueueLength] = {};
};

}  // namespace qpz
