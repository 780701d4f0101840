#include "engine/play_queue.h"

#include <cmath>
#include <cstring>

#include "formats/byte_fields.h"

namespace qpz {
namespace {

const int16_t kNamedFileKind = kKindNamedFile;

// AMitte takes tracks 0 to 48 whatever TrackCount is (the table has room for
// 52).
constexpr int32_t kLastPanTrack = 48;

// AMitte's bands of the host's pan 0..255: the middle band is the centre,
// the outer bands one channel only, the rest a split.
struct HostPanBands {
  int32_t centreFrom, centreTo;
  int32_t leftBelow, rightAbove;
};
constexpr HostPanBands kHostPan{117, 139, 15, 240};

int32_t RoundDown4(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) & ~3u); }

}  // namespace

int32_t QueueRequest(int32_t sampleId, intptr_t handle1, intptr_t handle2, int32_t regionSize,
                     int32_t fileOffset, intptr_t kindRef, const char* fileName, int32_t track,
                     int32_t start, int32_t length, int32_t offset, int32_t volume) {
  if (!EngineReady()) return 0;
  // A track outside the table, or a 30th waiting request (which would make
  // the queue look empty), queues nothing.
  if (track < 0 || track >= gEngine.sizes.TrackCount) return 0;
  TrackSlot& t = gEngine.tracks.Tracks[track];
  const int16_t tail = t.QueueTail;
  const int16_t next = static_cast<int16_t>((tail + 1) % kQueueLength);
  if (next == LoadShared(t.QueueHead)) return 0;
  start = RoundDown4(start);
  length = RoundDown4(length);
  offset = RoundDown4(offset);
  PlayEvent& ev = gEngine.tracks.EventRings[track][tail];
  ev.SampleId = static_cast<int16_t>(sampleId);
  if (handle2 == 0) handle2 = handle1;
  if (handle1 == 0) handle1 = handle2;
  ev.FileHandle = handle1;
  ev.FileHandle2 = handle2;
  ev.Volume = volume;
  ev.RegionSize = regionSize;
  ev.FileOffset = fileOffset;
  ev.KindRef = reinterpret_cast<const int16_t*>(kindRef);
  size_t n = 0;
  if (fileName != nullptr) {
    while (n < kFileNameChars - 1 && fileName[n] != '\0') ++n;
    std::memcpy(ev.FileName, fileName, n);
  }
  ev.FileName[n] = '\0';
  ev.Start = start;
  const int64_t end = static_cast<int64_t>(start) + length;
  ev.End = length > 0 ? SaturateToInt32(end) : kNoEnd;
  ev.Offset = offset;
  StoreShared(t.QueueTail, next);  // the request becomes visible to the worker
  return 0;
}

int32_t QueueNamedFile(const char* fileName, int32_t track, int32_t start, int32_t length, int32_t offset,
                       int32_t volume) {
  return QueueRequest(0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&kNamedFileKind), fileName, track, start,
                      length, offset, volume);
}

int32_t SetTrackPan(int32_t track, int32_t value) {
  if (track < 0 || track > kLastPanTrack) return 0;
  int16_t pan;
  if (value >= kHostPan.centreFrom && value <= kHostPan.centreTo) pan = kTrackPanCentre;
  else if (value < kHostPan.leftBelow) pan = kTrackPanLeft;
  else if (value > kHostPan.rightAbove) pan = kTrackPanRight;
  else pan = static_cast<int16_t>(value);
  StoreShared(gEngine.tracks.Tracks[track].Pan, pan);
  return 1;
}

int32_t TrackVolumeFromHost(int32_t value) {
  double c = static_cast<double>(value) / 32767.0 * 1.33;
  if (c > 1.0) c = c * c * c;
  const double v = c * 65536.0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t SetHostParam(int32_t index, int32_t value) {
  // Indices outside the table address nothing and are ignored.
  if (index < 0 || index >= kParamCount) return Status();
  StoreShared(gEngine.params.ParamTable[index], value);
  // The mix step switched on: the worker's next pass need not wait its 10 ms.
  if (index == kParamMixStep && value == 1) gEngine.worker.WorkerWake.Notify();
  const int track = index - kParamTrackVolumeFirst;
  if (index >= kParamTrackVolumeFirst && index <= kParamTrackVolumeLast && track < kMaxTrackSlots) {
    StoreShared(gEngine.tracks.Tracks[track].TrackVolume, TrackVolumeFromHost(value));
  }
  return Status();
}

int32_t GetHostResult(int32_t index) {
  if (index < 0 || index >= kResultCount) return 0;
  return LoadShared(gEngine.params.ResultTable[index]);
}

}  // namespace qpz
