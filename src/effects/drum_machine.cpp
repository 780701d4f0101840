// Start and stop of the drum machine, its drum voice and its click, and the
// links through which the output streaming and the drum bus render it.
#include "effects/drum_machine.h"

#include <cstring>

#include "effects/drum_renderer.h"
#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/temp_files.h"
#include "formats/sample_map.h"
#include "output/player_hooks.h"
#include "output/voice_sync.h"
#include "output/streaming.h"
#include "output/voices.h"

namespace qpz {
namespace {

constexpr int32_t kDrumLeadBytes = 84400;  // the drum voice runs this far ahead of its play position
constexpr int32_t kFirstDrumFileKind = 3;  // AGetString kinds 3..18: "d" to "s"

DrumMachine& Drums() { return gEngine.drums; }

// The drum bus renders at the drum voice's write counter, except while that
// voice streams the same ring itself outside an export (from the start of
// the drums, also while the voice is being started in step): both would
// advance the counter and every step would be heard twice.
bool BusRenderStep(int32_t bytes) {
  if (gEngine.CaptureMode != 1 && (VoiceMode(kDrumVoice) == kModeDrums || Drums().DrumsLoaded == 1)) return false;
  const int32_t written = VoiceWritten(kDrumVoice);
  if (Drums().DrumsLoaded == 1) {
    RenderDrums(bytes, written);
  } else {
    // Stopped drums are silent: the ring is cleared where the bus reads,
    // and the host's tables are no longer read.
    DrumMachine& m = Drums();
    int16_t* ring = LoadShared(m.DrumRing);
    const int32_t ringBytes = LoadShared(m.DrumRingBytes);
    if (ring != nullptr && ringBytes > 0) {
      int32_t at = static_cast<int32_t>(((static_cast<int64_t>(written) % ringBytes) + ringBytes) % ringBytes);
      for (int32_t left = bytes; left > 0;) {
        const int32_t piece = left < ringBytes - at ? left : ringBytes - at;
        std::memset(reinterpret_cast<uint8_t*>(ring) + at, 0, static_cast<size_t>(piece));
        left -= piece;
        at = 0;
      }
    }
  }
  AdvanceVoiceWritten(kDrumVoice, bytes);
  return true;
}

void UnmapDrum(DrumSlot& d) {
  if (d.view != nullptr) plat::UnmapView(const_cast<int16_t*>(d.view), plat::MappingSize(d.mapping));
  if (d.mapping != plat::kNoMapping) plat::CloseMapping(d.mapping);
  if (plat::IsFile(d.file)) plat::FileClose(d.file);
  d.view = nullptr;
  d.mapping = plat::kNoMapping;
  d.file = plat::kNoFile;
  // The renderer reads `size` bytes of `view`: an unmapped drum holds none.
  d.size = 0;
  d.loaded = 0;
}

void MapDrum(DrumSlot& d, int32_t index) {
  CopyTempName(d.fileName, kFirstDrumFileKind + index);
  d.state = kDrumIdle;
  d.loaded = 0;
  d.size = 0;
  SampleMap map;
  if (!map.OpenRead(d.fileName)) return;
  // The slot keeps the file, the mapping and the view until DrumStop.
  d.file = map.file;
  d.mapping = map.mapping;
  d.view = reinterpret_cast<const int16_t*>(map.view);
  d.size = map.size;
  d.loaded = 1;
  map.file = plat::kNoFile;
  map.mapping = plat::kNoMapping;
  map.view = nullptr;
}

}  // namespace

void LinkDrumMachine() {
  OutputHooks& h = Hooks();
  h.drumRing = [] { return LoadShared(Drums().DrumRing); };
  h.drumRingBytes = [] { return LoadShared(Drums().DrumRingBytes); };
  h.renderDrums = [](int32_t bytes, int32_t written) { RenderDrums(bytes, written); };
  h.drumPreloaded = [] { return LoadShared(Drums().Preloaded); };
  h.startClick = StartClick;
}

void ReleaseDrumFiles() {
  for (DrumSlot& d : Drums().Drums) {
    if (d.loaded == 1) UnmapDrum(d);
  }
}

void DrumStop() {
  if (gEngine.worker.LocksReady == 0) return;
  LockScope player(kPlayerLock);
  // The drum bus renders under MixLock: no drum file goes while it reads.
  LockScope mix(kMixLock);
  DrumMachine& m = Drums();
  if (m.DrumsLoaded == 1) {
    ReleaseVoice(kDrumVoice);
    ReleaseVoice(kClickVoice);
    ReleaseDrumFiles();
  }
  m.DrumsLoaded = 0;
}

void DrumStart() {
  DrumStop();
  EngineState& e = gEngine;
  DrumMachine& m = e.drums;
  const int32_t beat = e.grid.BeatBytes;
  {
    LockScope player(kPlayerLock);
    LockScope mix(kMixLock);
    for (int i = 0; i < kDrumCount; ++i) MapDrum(m.Drums[i], i);
    // The ring and the step before it must lie inside the drum block.
    const bool fits = e.buffers.DrumBlock != nullptr && beat > 0 &&
                      5 * static_cast<int64_t>(beat) <= e.buffers.DrumBlockBytes;
    m.DrumRingBytes = fits ? 4 * beat : 0;
    m.DrumRing = fits ? reinterpret_cast<int16_t*>(e.buffers.DrumBlock + beat) : nullptr;
    m.DrumsLoaded = 1;
    m.SectionIndex = 0;
    LinkDrumMachine();
    DrumBusLink& bus = e.transport.drumBus;
    bus.ring = LoadShared(m.DrumRing);
    bus.ringBytes = LoadShared(m.DrumRingBytes);
    bus.renderStep = BusRenderStep;
    bus.volume = &m.DVolume;
  }
  SetVoiceLead(kDrumVoice, kDrumLeadBytes);
  DrumVoiceStart();
  // The voice streams from here on: the pass reads its margin under
  // PlayerLock.
  LockScope player(kPlayerLock);
  SetVoiceLead(kDrumVoice, kDrumLeadBytes);
}

void DrumVoiceStart() {
  EngineState& e = gEngine;
  DrumMachine& m = e.drums;
  ReleaseVoice(kDrumVoice);
  if (e.CaptureMode == 1) {
    // The drum bus renders instead, from the start of the export.
    RestartDrumVoiceCount();
    return;
  }
  StartVoiceAtTop(kDrumVoice);
  const int32_t ringBytes = LoadShared(m.DrumRingBytes);
  int16_t* ring = LoadShared(m.DrumRing);
  SetVoiceEnd(kDrumVoice, ringBytes);
  const int32_t step = e.grid.StepBytes;
  if (ring == nullptr || step <= 0) return;
  const int32_t room = VoiceRoom(kDrumVoice);
  int32_t n = room < ringBytes ? room : ringBytes;
  n = n > 0 ? n / step * step : 0;
  {
    // The worker renders the same ring in its passes.
    LockScope player(kPlayerLock);
    LockScope mix(kMixLock);
    for (int32_t o = 0; o < n; o += step) RenderDrums(step, o);
  }
  PrepareVoice(ring, n, 1, kDrumVoice);
  if (!VoiceCreated(kArrangementVoice)) {
    if (m.Preloaded != 1) PlayVoice(kDrumVoice);
  } else {
    StartInStepWith(kDrumVoice, kArrangementVoice, false);
  }
  SetRingVoiceKind(kDrumVoice, kModeDrums);
}

void StartClick(int32_t master) {
  if (master > 0 && !VoiceCreated(master)) return;
  SampleMap click;
  if (!click.OpenRead(gEngine.temp.RecordNameC)) return;
  ReleaseVoice(kClickVoice);
  StartVoiceAtTop(kClickVoice);
  PrepareVoice(reinterpret_cast<const int16_t*>(click.view), click.size, 1, kClickVoice);
  if (master <= 0) {
    PlayVoice(kClickVoice);
  } else {
    // The master's cursor counts stereo bytes, the click's mono bytes.
    StartInStepWith(kClickVoice, master, VoiceChannels(master) == 2);
  }
  SetRingVoiceKind(kClickVoice, kModeClick);
  // The voice keeps its copy of the sound; the file goes now.
}

void StopClick() { ReleaseVoice(kClickVoice); }

}  // namespace qpz
