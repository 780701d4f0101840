// The track reset: every slot's counters, the decoder step table, the
// dictionaries and the request records.
#include "engine/engine_state.h"
#include "engine/lookup_tables.h"
#include "engine/shared.h"
#include "engine/transport.h"

#include <cstring>

namespace qpz {
namespace {

// Entry 0 of a dictionary: five steps of DecodeSteps[128] (zero) and the
// end marker.
void PresetDictionary(uint8_t* dict) {
  if (dict == nullptr) return;
  auto* words = reinterpret_cast<int16_t*>(dict);
  // Without the step table the words are plain 0. TrackReset fills the table before it calls this,
  // so entry 128 is current.
  const int16_t zero = gEngine.buffers.DecodeSteps != nullptr ? gEngine.buffers.DecodeSteps[128] : 0;
  for (int i = 0; i < 5; ++i) words[i] = zero;
  words[5] = static_cast<int16_t>(0xFFFF);
}

}  // namespace

// Works in two passes, since the dictionaries need the step table filled between them. It takes no
// lock and zeroes FileHandle without closing anything, so a caller with open track files must end
// the requests first, as TransportReset does.
void TrackReset() {
  EngineState& e = gEngine;
  const int32_t ringBytes = e.sizes.TrackRingBytes;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    t.ChunkLen = 0;
    t.SourceEnd = 0;
    t.Filled = 0;
    t.FileHandle = 0;
    t.OwnsHandle = 0;
    t.FilePos = 0;
    StoreShared(t.TrackVolume, 65536);
    t.State = kTrackIdle;
    StoreShared(t.QueueHead, 0);
    StoreShared(t.QueueTail, 0);
    t.CachedId = 0;
    // Offsets into one block that holds the tracks' rings back to back. With ringBytes 100000,
    // track 1 gets 107920 to 199968: its event area lies in front and 32 bytes stay free behind.
    t.DataStart = i * ringBytes + kEventAreaBytes;
    t.DataEnd = (i + 1) * ringBytes - 32;
    t.FileRead = 0;
    t.ReadPos = t.DataStart;
    t.MixPos = 0;
    t.EndPos = kNoEnd;
    t.Skip = 0;
  }
  if (e.buffers.DecodeSteps != nullptr) FillDecodeSteps(e.buffers.DecodeSteps);
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    t.DictRight = e.buffers.TrackDicts[i][0];
    t.DictLeft = e.buffers.TrackDicts[i][1];
    PresetDictionary(t.DictRight);
    PresetDictionary(t.DictLeft);
    t.Events = e.tracks.EventRings[i];
    // Start, End, Offset and Reserved1 keep their old values. With both queue indices at 0 the
    // ring counts as empty, so a new request must set them itself.
    for (PlayEvent& ev : e.tracks.EventRings[i]) {
      ev.SampleId = 0;
      ev.RegionSize = 0;
      ev.FileOffset = 0;
      ev.FileHandle = 0;
      ev.FileHandle2 = 0;
      ev.Volume = 0;
      ev.KindRef = nullptr;
      ev.FileName[0] = '\0';
      ev.Reserved2 = 0;
    }
  }
  for (uint8_t* dict : e.buffers.PrepDicts) PresetDictionary(dict);
}

}  // namespace qpz
