#include "output/sample_player.h"

#include <algorithm>
#include <cstring>

#include "engine/lifecycle.h"
#include "output/player_hooks.h"
#include "output/player_links.h"
#include "output/sample_render.h"
#include "output/voice_calls.h"
#include "output/voice_controls.h"
#include "platform/files.h"
#include "platform/guarded_copy.h"
#include "platform/mapping.h"
#include "platform/system.h"

namespace qpz {
namespace {

constexpr int32_t kPlayerLead = 52200;  // bytes voice 4 is filled ahead of its play position
constexpr int32_t kPrepareNothing = 123;

SamplePlayer& Player() { return gEngine.player; }

void UnmapSample() {
  SamplePlayer& p = Player();
  if (p.SampleView != nullptr) plat::UnmapView(p.SampleView, p.ViewBytes);
  if (p.SampleMapping != plat::kNoMapping) plat::CloseMapping(p.SampleMapping);
  if (plat::IsFile(p.SampleFile)) plat::FileClose(p.SampleFile);
  p.SampleView = nullptr;
  p.ViewBytes = 0;
  p.SampleMapping = plat::kNoMapping;
  p.SampleFile = plat::kNoFile;
  p.Loaded = 0;
}

// The samples of the sample the shifter may read: never past the mapping
// (in matrix mode SampleBytes is the matrix length, not the file's).
int32_t SourceSamples() {
  const SamplePlayer& p = Player();
  if (p.SampleView == nullptr) return 0;
  return static_cast<int32_t>(std::min<int64_t>(p.SampleBytes, p.ViewBytes) / 2);
}

// Matrix mode: k samples of the sample copied unchanged from the read
// position, continuing from its start at its end; what lies past the mapped
// file reads as silence.
void CopyMatrix(int16_t* out, int32_t k) {
  const SamplePlayer& p = Player();
  const int64_t total = p.SampleBytes / 2;
  const int64_t mapped = p.SampleView != nullptr ? p.ViewBytes / 2 : 0;
  if (total <= 0) {
    std::memset(out, 0, static_cast<size_t>(k) * 2);
    return;
  }
  int64_t at = (p.SampleRead / 2) % total;
  for (int32_t i = 0; i < k; ++i) {
    out[i] = at < mapped ? p.SampleView[at] : 0;
    if (++at == total) at = 0;
  }
}

// k samples of the dry part at DryWrite.
void ProduceDry(int32_t k) {
  SamplePlayer& p = Player();
  if (k <= 0) return;
  if (p.MatrixMarker == kMatrixMarkerValue) {
    CopyMatrix(p.DryWrite, k);
  } else {
    p.Shifter.Output = p.DryWrite;
    p.Shifter.Count = k;
    RenderGrains(p.Shifter);
  }
}

struct DryJob {
  int32_t n;
};

// The dry part from the sample; the grains read the mapped file, so this
// runs behind the guard against a file that shrank under its mapping.
void DryFromSample(void* arg) {
  SamplePlayer& p = Player();
  int32_t n = static_cast<DryJob*>(arg)->n;
  const int32_t ringSamples = p.DryLength / 2;
  const int32_t offset = static_cast<int32_t>(p.DryWrite - p.DryRing);
  if (offset + n > ringSamples) {
    const int32_t f = ringSamples - offset;
    ProduceDry(f);
    p.SampleRead += 2 * static_cast<int64_t>(f);
    p.DryWrite = p.DryRing;
    n -= f;
  }
  ProduceDry(n);
  p.SampleRead += 2 * static_cast<int64_t>(n);
  p.DryWrite += n;
}

void DrySilence(int32_t n) {
  SamplePlayer& p = Player();
  const int32_t ringSamples = p.DryLength / 2;
  while (n > 0) {
    const int32_t room = ringSamples - static_cast<int32_t>(p.DryWrite - p.DryRing);
    const int32_t k = std::min(n, room);
    std::memset(p.DryWrite, 0, static_cast<size_t>(k) * 2);
    p.DryWrite += k;
    if (p.DryWrite == p.DryRing + ringSamples) p.DryWrite = p.DryRing;
    n -= k;
  }
}

// Voice 4 starts at the bar position of the arrangement's voice: both rings
// are one bar long, so slot 1's cursor halved is the same place in the bar.
void StartInPhase(int32_t slot) {
  VoiceBuffer& v = Voice(slot);
  auto arrangementCursor = [] {
    int32_t play = 0, write = 0;
    BufferCall(kArrangementVoice, "GetPos", [&](plat::SoundBuffer* b) { return b->GetCurrentPosition(&play, &write); });
    return static_cast<uint32_t>(play) / 2;
  };
  const auto length = static_cast<uint32_t>(v.length);
  if (length == 0) return;
  BufferCall(slot, "Fader1", [](plat::SoundBuffer* b) { return b->SetVolume(plat::kVolumeMin); });
  PlayVoice(slot);
  const uint32_t first = arrangementCursor();
  BufferCall(slot, "Set D Pos", [&](plat::SoundBuffer* b) { return b->SetCurrentPosition(static_cast<int32_t>(first)); });
  plat::SleepMs(6);
  const uint32_t a = arrangementCursor();
  int32_t bPlay = 0, bWrite = 0;
  BufferCall(slot, "GetPos", [&](plat::SoundBuffer* b) { return b->GetCurrentPosition(&bPlay, &bWrite); });
  const auto b = static_cast<uint32_t>(bPlay);
  const uint32_t lag = a >= b ? a - b : a + length - b;
  const uint32_t c = arrangementCursor();
  BufferCall(slot, "Set D Pos", [&](plat::SoundBuffer* buf) { return buf->SetCurrentPosition(static_cast<int32_t>((c + lag) % length)); });
  plat::SleepMs(12);
  BufferCall(slot, "Fader1", [&](plat::SoundBuffer* buf) { return buf->SetVolume(v.volume); });
}

void InstallHooks() {
  OutputHooks& h = Hooks();
  h.wetRing = [] { return Player().WetRing; };
  h.wetRingBytes = [] { return Player().WetLength; };
  h.produceWet = [](int32_t bytes, int32_t written) { ProduceSampleBlock(bytes, written); };
  h.playerEffectSet = [] { UpdatePlayerEffects(); };
  h.setSamplePeak = [](int32_t peak) { Player().SamplePeak = peak; };
  h.stretchMode = [] { return static_cast<int32_t>(Player().StretchMode); };
}

}  // namespace

int64_t StretchedLength(int64_t bytes) { return bytes / 256 * gEngine.tables.KeyPitch / 64; }

int64_t SampleEnd() {
  const SamplePlayer& p = Player();
  return p.StretchMode == 1 ? StretchedLength(p.SampleBytes) : p.SampleBytes;
}

void ProduceSampleBlock(int32_t bytes, int32_t written) {
  SamplePlayer& p = Player();
  const int32_t ringSamples = p.DryLength / 2;
  if (p.DryRing == nullptr || p.WetRing == nullptr || ringSamples <= 0 || p.WetLength != p.DryLength) return;
  const int32_t n = std::min(bytes / 2, ringSamples);
  if (n <= 0) return;
  if (p.DryWrite == p.DryRing + ringSamples) p.DryWrite = p.DryRing;
  if (p.WetWrite == p.WetRing + ringSamples) p.WetWrite = p.WetRing;
  const int16_t* dryStart = p.DryWrite;

  if (p.SampleRead >= SampleEnd() && p.LoopMode == 0) {
    DrySilence(n);
  } else {
    ComputePitchParameters(p.Shifter, gEngine.tables.KeyPitch, p.StretchMode);
    DryJob job{n};
    // A fault ends the dry part where it occurred; the wet part still runs
    // so that the two rings stay at the same offset.
    if (!plat::GuardedRun(DryFromSample, &job)) {
      p.DryWrite = p.DryRing + (static_cast<int32_t>(dryStart - p.DryRing) + n) % ringSamples;
    }
  }

  // The wet part: once, or twice when the ring's end falls inside the block.
  const int32_t beat = gEngine.grid.BeatBytes > 0 ? gEngine.grid.BeatBytes : 1;
  const int32_t wetOffset = static_cast<int32_t>(p.WetWrite - p.WetRing);
  const int32_t first = std::min(n, ringSamples - wetOffset);
  const auto unsignedWritten = static_cast<uint32_t>(written);
  RunPlayerEffects(p.WetWrite, p.WetWrite + first, static_cast<int32_t>(unsignedWritten % beat / 2), dryStart);
  p.WetWrite += first;
  if (first < n) {
    const int32_t second = n - first;
    const uint32_t at = unsignedWritten + 2u * static_cast<uint32_t>(first);
    RunPlayerEffects(p.WetRing, p.WetRing + second, static_cast<int32_t>(at % beat / 2), p.DryRing);
    p.WetWrite = p.WetRing + second;
  }
}

void StartSamplePlayback(int32_t slot) {
  SamplePlayer& p = Player();
  SoundOutput& s = Sound();
  if (gEngine.CaptureMode == 1 || s.RecordingActive != 0 || !IsVoiceSlot(slot)) return;
  VoiceBuffer& v = Voice(slot);
  bool rendered = false;
  {
    // The streaming pass leaves the voice alone while it changes (it is
    // released here, so the pass skips it until its mode is set below).
    LockScope player(kPlayerLock);
    v.frequency = p.StretchMode != 0 ? 44100 : Voice(kArrangementVoice).frequency;
    if (Hooks().closeFilePlayer != nullptr) Hooks().closeFilePlayer(slot);
    ReleaseVoice(slot);
    DStartImpl(slot);
    v.origin = p.WetRing;
    // A one-shot's first fill ends at the sample's end: its stretched end in
    // stretch mode, where the sound lasts longer than the sample.
    v.end = static_cast<int32_t>(std::min<int64_t>(SampleEnd(), 0x7FFFFFFF));
    v.written = 0;
    v.finished = 0;
    const int32_t count = std::min(v.length - v.margin, p.WetLength);
    PitchShifter& sh = p.Shifter;
    ComputePitchParameters(sh, gEngine.tables.KeyPitch, p.StretchMode);
    InitPitchShifter(sh, GaussWindowTable(), p.SampleView, p.DryRing, SourceSamples(), count / 2);
    ComputePitchParameters(sh, gEngine.tables.KeyPitch, p.StretchMode);
    UpdatePlayerEffects();
    if (p.RenderRequest > 0) {
      RenderSampleToFile();
      rendered = true;
    } else {
      ProduceSampleBlock(count, 0);
      PrepareVoice(p.WetRing, count, p.LoopMode, slot);
    }
  }
  p.VoiceStarted = rendered ? 0 : 1;
  if (!rendered) {
    // The sleeps of the in-phase start hold no lock.
    if (Voice(kArrangementVoice).created != 0 && p.LoopMode != 0) {
      StartInPhase(slot);
    } else {
      PlayVoice(slot);
    }
  }
  LockScope player(kPlayerLock);
  v.file = 0;
  v.loopLength = 0;
  v.mode = kModePlayer;
}

int32_t LoadSample(const char* name, int32_t mode, intptr_t file, int32_t offset, int32_t length) {
  if (gEngine.worker.LocksReady == 0) return 0;
  SamplePlayer& p = Player();
  {
    LockScope player(kPlayerLock);
    ReleaseVoice(kPlayerVoice);
    p.VoiceStarted = 0;
    if (p.Loaded) UnmapSample();
  }
  if (mode != kPrepareNothing && PreparePlayerSample(name, file, offset, length) != 0) return 1;
  const WorkBuffers& b = gEngine.buffers;
  if (b.SampleBlockA == nullptr || b.SampleBlockB == nullptr) return 1;
  // A temporary file: never opened through a link planted at its name.
  const plat::FileHandle f = plat::TempFileOpen(gEngine.temp.RecordNameB, plat::kAccessReadWrite,
                                                plat::kShareReadWrite, plat::Creation::kOpenExisting);
  if (!plat::IsFile(f)) return 1;
  LockScope player(kPlayerLock);
  p.SampleFile = f;
  const int64_t size = plat::FileSize(f);
  p.SampleBytes = static_cast<int32_t>(std::clamp<int64_t>(size, 0, 0x7FFFFFFF));
  if (p.MatrixMarker == kMatrixMarkerValue) p.SampleBytes = p.MatrixLength;
  p.SampleMapping = size > 0 ? plat::CreateMapping(f, true) : plat::kNoMapping;
  p.SampleView = p.SampleMapping != plat::kNoMapping ? static_cast<int16_t*>(plat::MapView(p.SampleMapping, true))
                                                     : nullptr;
  p.ViewBytes = p.SampleView != nullptr ? plat::MappingSize(p.SampleMapping) : 0;
  // Both rings one beat long (no longer than the blocks were made for).
  const int32_t ring = std::min(gEngine.grid.BeatBytes, b.SampleBlockBytes - 64) & ~1;
  p.DryRing = reinterpret_cast<int16_t*>(b.SampleBlockA);
  p.WetRing = reinterpret_cast<int16_t*>(b.SampleBlockB);
  p.DryLength = ring;
  p.WetLength = ring;
  p.DryWrite = p.DryRing;
  p.WetWrite = p.WetRing;
  p.SampleRead = 0;
  p.SamplePeak = 0;
  ResetPlayerEffects();
  VoiceBuffer& v = Voice(kPlayerVoice);
  v.margin = v.length - kPlayerLead;
  p.Loaded = 1;
  if (p.KonvertMode != 3 && p.KonvertMode != 4) StartSamplePlayback(kPlayerVoice);
  v.margin = v.length - kPlayerLead;
  return 0;
}

int32_t StopSample() {
  if (gEngine.worker.LocksReady == 0) return 0;
  SamplePlayer& p = Player();
  if (p.Loaded != 1) return 1;
  LockScope player(kPlayerLock);
  UnmapSample();
  p.MatrixMarker = 0;
  // The voice plays on from its buffer meanwhile; the streaming pass waits.
  // A voice that never started (the sample was rendered or only prepared)
  // has nothing to play out.
  if (p.VoiceStarted) plat::SleepMs(100);
  p.VoiceStarted = 0;
  ReleaseVoice(kPlayerVoice);
  return 1;
}

int32_t SampleTime() {
  if (Sound().OutputStartedMark == -1) return 0;
  DGetZeitImpl(kArrangementVoice);
  return Voice(kArrangementVoice).position / 2;
}

int32_t SampleTransfer() {
  if (gEngine.worker.LocksReady == 1) LockScope transfer(kTransferLock);
  return 0;
}

void ResetSamplePlayer() {
  SamplePlayer& p = Player();
  if (p.Loaded) UnmapSample();
  p.SampleView = nullptr;
  p.LoopMode = 1;
  InstallHooks();
}

void CloseSamplePlayer() {
  if (Player().Loaded) UnmapSample();
}

}  // namespace qpz
