// DPlayFile, DPlayFileCheck and DPlayFileClose, and the peaks of a drum
// sound written ahead into the level display.
#include "output/file_player.h"

#include "effects/drum_keywords.h"
#include "formats/sample_map.h"
#include "output/player_hooks.h"
#include "output/streaming.h"
#include "output/voice_calls.h"
#include "output/voice_controls.h"

namespace qpz {
namespace {

constexpr int32_t kFirstDrumFileVoice = 10;
constexpr int32_t kLastDrumFileVoice = 25;  // 16 drum slots behind 10..25
constexpr int32_t kLevelBlockBytes = 160;    // one level entry: 80 samples
constexpr int32_t kLevelProbes = 16;
constexpr int32_t kLevelProbeStep = 10;      // bytes between two probes

// The peaks of the first `count` bytes of a drum sound, one per 160 bytes,
// into the level ring from the time slot of now on; an entry keeps the
// larger value. Probes lie inside the sound.
void WriteLevelsAhead(const uint8_t* sound, int32_t count) {
  int64_t slot = LevelTimeSlot();
  if (slot < 0) return;
  for (int32_t offset = 0; offset < count - 10; offset += kLevelBlockBytes) {
    int32_t peak = 0;
    for (int32_t j = 0; j < kLevelProbes; ++j) {
      const int32_t o = offset + j * kLevelProbeStep;
      if (o + 2 > count) break;
      const auto v = static_cast<int16_t>(sound[o] | (sound[o + 1] << 8));
      const int32_t a = v < 0 ? -v : v;
      if (a > peak) peak = a;
    }
    RaiseLevel(slot++, peak);
  }
}

void CloseHook(int32_t slot) { CloseFileVoice(slot); }

}  // namespace

int32_t PlayFileOnVoice(const char* fileName, int32_t loop, int32_t slot) {
  if (gEngine.worker.LocksReady == 0) return 0;
  if (gEngine.CaptureMode == 1 || Sound().RecordingActive != 0 || !IsVoiceSlot(slot)) return 1;
  Hooks().closeFilePlayer = CloseHook;
  if (slot >= kFirstDrumFileVoice) UpdateLevelRing();
  CloseFileVoice(slot);
  LockScope player(kPlayerLock);
  DStartImpl(slot);
  VoiceBuffer& v = Voice(slot);
  SampleMap map;
  if (!map.OpenRead(fileName)) {
    v.file = 0;
    ReleaseVoice(slot);
    return 1;
  }
  // Whole frames only: the stream never ends inside a sample.
  const int32_t frameBytes = v.format.blockAlign > 0 ? v.format.blockAlign : 2;
  v.end = map.size / frameBytes * frameBytes;
  v.mapping = map.mapping;
  v.origin = reinterpret_cast<const int16_t*>(map.view);
  int32_t count = v.length - v.margin < v.end ? v.length - v.margin : v.end;
  if (count < 0) count = 0;
  if (slot >= kFirstDrumFileVoice) {
    // Slots past the 16 drums play at the centre.
    v.pan = slot <= kLastDrumFileVoice ? MapPan(gEngine.drums.Drums[slot - kFirstDrumFileVoice].speaker) : 0;
    WriteLevelsAhead(map.view, count);
  }
  PrepareVoice(v.origin, count, loop != 0 ? 1 : 0, slot);
  // The voice keeps the file, its mapping and the view until it is closed.
  v.file = map.file;
  map.file = plat::kNoFile;
  map.mapping = plat::kNoMapping;
  map.view = nullptr;
  // A file shorter than the first fill: the rest of the fill wraps (a
  // loop) or is silence, before the voice starts.
  if (v.end < v.length - v.margin) StreamFileVoice(slot);
  PlayVoice(slot);
  return 1;
}

int32_t FileVoiceCheck(int32_t slot) {
  if (!IsVoiceSlot(slot) || Voice(slot).file == 0) return 0;
  const int32_t position = DGetZeitImpl(slot);
  return Voice(slot).end >= position ? 1 : 0;
}

int32_t CloseFileVoice(int32_t slot) {
  if (!DeviceIsOpen()) return 1;
  if (gEngine.worker.LocksReady == 0) return 0;
  if (!IsVoiceSlot(slot) || Voice(slot).file == 0) return 1;
  LockScope player(kPlayerLock);
  VoiceBuffer& v = Voice(slot);
  ReleaseVoice(slot);
  if (v.origin != nullptr) plat::UnmapView(const_cast<int16_t*>(v.origin), plat::MappingSize(v.mapping));
  if (v.mapping != plat::kNoMapping) plat::CloseMapping(v.mapping);
  if (plat::IsFile(v.file)) plat::FileClose(v.file);
  v.file = 0;
  v.mapping = plat::kNoMapping;
  v.origin = nullptr;
  v.loopLength = 0;
  return 0;
}

}  // namespace qpz
