#include "engine/lifecycle.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/lookup_tables.h"
#include "engine/mix_export.h"
#include "engine/read_ahead.h"
#include "engine/shared.h"
#include "engine/stream_reader.h"
#include "engine/temp_files.h"
#include "engine/transport.h"
#include "engine/work_memory.h"
#include "engine/worker.h"
#include "platform/files.h"
#include "platform/library_entry.h"
#include "platform/system.h"
#include "platform/temp_folder.h"

namespace qpz {
namespace {

template <typename T>
T* AllocBlock(int32_t bytes) {
  return static_cast<T*>(WorkAlloc(static_cast<size_t>(bytes)));
}

template <typename T>
void FreeBlock(T*& block) {
  WorkFree(block);
  block = nullptr;
}

void FreeWorkBuffers() {
  WorkBuffers& b = gEngine.buffers;
  for (auto& pair : b.TrackDicts) {
    FreeBlock(pair[0]);
    FreeBlock(pair[1]);
  }
  b.TrackDictCount = 0;
  for (auto& d : b.PrepDicts) FreeBlock(d);
  FreeBlock(b.DecodeSteps);
  FreeBlock(b.EffectBlock);
  FreeBlock(b.SampleBlockA);
  FreeBlock(b.SampleBlockB);
  FreeBlock(b.DrumBlock);
  FreeBlock(b.TrackRings);
  FreeBlock(b.MixRingBlock);
  b.MixRing = nullptr;
  b.TrackRingsBytes = 0;
}

// Step 10: the sizes follow the configuration, except while the engine is
// ready, when they must keep agreeing with the buffers already allocated.
void SetSizes(bool keepBufferSizes) {
  EngineSizes& s = gEngine.sizes;
  const int16_t profile = gEngine.config.ProfileCode;
  if (!keepBufferSizes) {
    if (profile == 20 || profile == 40 || profile == 80) s.TrackCount = 48;
    s.MixRingBytes = (profile == 10 || profile == 80) ? 940800 : profile == 40 ? 1016064 : 907200;
    const int32_t type = gEngine.config.EngineType;
    s.TrackRingBytes = (type == 3 || type == 4) ? 104456 : 147456;
  }
  s.SmallFileLimit = s.TrackRingBytes - 11952;
  s.MixGuard = 16384;
  s.MaxMixChunk = 163840;
  s.ReadAhead = 882000;
  s.ClearAheadMax = 882000;
  s.PrerollBytes = 705600;
}

// Every track slot's counters at start-up; the pan goes to centre here only.
void InitTrackSlots() {
  for (int i = 0; i < kMaxTrackSlots; ++i) gEngine.tracks.Tracks[i] = TrackSlot{};
  const int32_t ringBytes = gEngine.sizes.TrackRingBytes;
  for (int i = 0; i < gEngine.sizes.TrackCount; ++i) {
    TrackSlot& t = gEngine.tracks.Tracks[i];
    t.EndPos = kNoEnd;
    t.TrackVolume = 65536;
    t.Pan = 0;
    t.DataStart = i * ringBytes + kEventAreaBytes;
    t.DataEnd = (i + 1) * ringBytes - 32;
    t.ReadPos = t.DataStart;
    t.Events = gEngine.tracks.EventRings[i];
  }
}

// The files the engine opened for its tracks.
void CloseTrackFiles() {
  for (int i = 0; i < gEngine.sizes.TrackCount; ++i) EndTrackRequest(gEngine.tracks.Tracks[i]);
}

// Allocates every work buffer; on any failure releases what was obtained and
// leaves StatusBuffersMissing set.
bool AllocateWorkBuffers() {
  WorkBuffers& b = gEngine.buffers;
  const EngineSizes& s = gEngine.sizes;
  const int32_t beat = gEngine.grid.BeatBytes;
  // The drum block holds the longest beat of any profile, so a tempo chosen
  // after AInit (ATyp, "DSwing") never puts the drum ring outside it.
  const int32_t drumBeat = beat > kLargestBeatBytes ? beat : kLargestBeatBytes;
  SetStatusBits(kStatusBuffersMissing);
  b.MixRingBlockBytes = s.MixRingBytes + kMixRingHeaderBytes + kMixRingSlackBytes;
  b.MixRingBlock = AllocBlock<uint8_t>(b.MixRingBlockBytes);
  b.TrackRingsBytes = s.TrackCount * s.TrackRingBytes + 200;
  b.TrackRings = AllocBlock<uint8_t>(b.TrackRingsBytes);
  b.EffectBlockBytes = 8 * beat + 256;
  b.EffectBlock = AllocBlock<uint8_t>(b.EffectBlockBytes);
  b.SampleBlockBytes = beat + 64;
  b.SampleBlockB = AllocBlock<uint8_t>(b.SampleBlockBytes);
  b.SampleBlockA = AllocBlock<uint8_t>(b.SampleBlockBytes);
  b.DrumBlockBytes = 6 * drumBeat;
  b.DrumBlock = AllocBlock<uint8_t>(b.DrumBlockBytes);
  b.DecodeSteps = AllocBlock<int16_t>(kDecodeStepsBytes);
  bool ok = b.MixRingBlock && b.TrackRings && b.EffectBlock && b.SampleBlockA && b.SampleBlockB &&
            b.DrumBlock && b.DecodeSteps;
  if (ok) {
    for (int i = 0; i < s.TrackCount && ok; ++i) {
      b.TrackDicts[i][0] = AllocBlock<uint8_t>(kDictBytes);
      b.TrackDicts[i][1] = AllocBlock<uint8_t>(kDictBytes);
      ok = b.TrackDicts[i][0] && b.TrackDicts[i][1];
    }
    for (auto& d : b.PrepDicts) {
      if (ok) ok = (d = AllocBlock<uint8_t>(kDictBytes)) != nullptr;
    }
  }
  if (!ok) {
    FreeWorkBuffers();
    return false;
  }
  b.TrackDictCount = s.TrackCount;
  b.MixRing = reinterpret_cast<int16_t*>(b.MixRingBlock + kMixRingHeaderBytes);
  ClearStatusBits(kStatusBuffersMissing);
  return true;
}

// The window and the bit-flip table live from AInit to AEnd; a second AInit
// refills the table in place. The window (23 625 exponentials, the larger
// part of AInit's own work) is filled at its first use instead: an engine
// that plays no pitched sample, an export's, never needs it.
bool BuildTables() {
  WorkBuffers& b = gEngine.buffers;
  if (b.GaussWindow == nullptr) b.GaussWindow = AllocBlock<int32_t>(kGaussLength * 4);
  if (b.BitFlipTable == nullptr) b.BitFlipTable = AllocBlock<int16_t>(65536 * 2);
  if (b.GaussWindow == nullptr || b.BitFlipTable == nullptr) return false;
  FillBitFlipTable(b.BitFlipTable);
  return true;
}

void FreeTables() {
  StoreShared(gEngine.buffers.GaussWindowFilled, 0);
  FreeBlock(gEngine.buffers.GaussWindow);
  FreeBlock(gEngine.buffers.BitFlipTable);
}

// The library's unload (dlclose, or the process's exit without AEnd) must
// not leave the worker running in code that is about to go, nor the take
// and temporary files behind. A static object made at the first AInit is
// destroyed at both, and before the objects the library made at load time
// (the engine state among them), as the reverse order of their making.
// The unload ends the subsystems the last AInit was given, but for the
// host's bitmaps: those are memory of the process and go with it.
EngineParts gUnloadParts;
// Set when the system says the process is ending (Windows): the worker is
// gone already and other libraries may be, so the tear-down is left out.
bool gProcessEnding = false;

struct UnloadTearDown {
  ~UnloadTearDown() {
    if (gProcessEnding) return;
    try {
      EngineEnd(gUnloadParts);
    } catch (...) {
    }
  }
};

void RegisterUnloadTearDown() {
  static UnloadTearDown atUnload;
  (void)atUnload;
}

}  // namespace

void ResetTempoGrid() {
  TempoGrid& g = gEngine.grid;
  const int16_t p = gEngine.config.ProfileCode;
  const int32_t frames = (p == 10 || p == 80) ? 7350 : p == 40 ? 5292 : 4725;
  g.StepFrames = frames;
  g.ShortStepFrames = frames;
  g.StepValues = 2 * frames;
  g.SwingFrames = 0;
  g.SwingValues = 0;
  g.StepBytes = 4 * frames;
  g.BeatBytes = 16 * frames;
  g.HalfBarBytes = 32 * frames;
  g.BarBytes = 64 * frames;
}

const int32_t* GaussWindowTable() {
  WorkBuffers& b = gEngine.buffers;
  if (b.GaussWindow == nullptr || LoadShared(b.GaussWindowFilled) != 0) return b.GaussWindow;
  // Two first uses at once fill it one after the other: the second finds it done.
  static std::mutex filling;
  std::lock_guard<std::mutex> hold(filling);
  if (LoadShared(b.GaussWindowFilled) == 0) {
    FillGaussWindow(b.GaussWindow);
    StoreShared(b.GaussWindowFilled, 1);
  }
  return b.GaussWindow;
}

int32_t EngineInit(intptr_t window, const EngineParts& parts) {
  EngineState& e = gEngine;
  const bool wasReady = EngineReady();
  // A second AInit resets fields the worker reads on every pass: the worker
  // stops for the time of the reset and starts again at the end.
  if (wasReady) StopWorker();
  // 1-4: measurement fields, window, key pitch, reduced-output flag.
  e.transport.RecordOffset = 0;
  e.transport.LatestDistance = 0;
  e.transport.PreviousRecordPos = 0;
  e.transport.PreviousOutputPos = 0;
  e.config.HostWindow = window;
  if (parts.resetSamplePlayer != nullptr) parts.resetSamplePlayer();
  if (parts.outputLink != nullptr) OutputLinkSlot().store(parts.outputLink(), std::memory_order_release);
  gUnloadParts = parts;
  gUnloadParts.closeHostObjects = nullptr;
  e.tables.KeyPitch = 16384;
  if (e.config.OutputFormatLevel != 0) SetStatusBits(kStatusReducedOutput);
  // 5: host parameters, capture name, constants.
  if (parts.clearCapture != nullptr) parts.clearCapture();
  for (auto& v : e.params.ParamTable) v = 0;
  for (auto& v : e.params.ResultTable) v = 0;
  e.params.ParamTable[kParamEffectRange] = kEffectRangeDefault;
  FillExpConstants(e.tables.ExpConstants);
  // 6-9.
  TotalMemory();
  FillKeyPitchTable(e.tables.KeyPitchTable);
  if (!BuildTables()) {
    SetStatusBits(kStatusBuffersMissing);
    return Status();
  }
  e.sizes.RecordBufferCount = 40;
  e.sizes.RecordBufferSize = 6144;
  // 10: sizes and the subsystems' resets. A second AInit releases the voices
  // before their table is zeroed, so no sound buffer is lost.
  SetSizes(wasReady);
  if (wasReady && parts.closeAllVoices != nullptr) parts.closeAllVoices();
  if (parts.zeroVoiceTable != nullptr) parts.zeroVoiceTable();
  // The drum machine's record starts zeroed; files a running one still maps
  // are let go first, and the drum bus forgets its ring.
  if (wasReady && parts.releaseDrumFiles != nullptr) parts.releaseDrumFiles();
  e.drums = DrumMachine{};
  e.transport.drumBus = DrumBusLink{};
  e.CaptureMode = 0;
  e.transport.DrumRenderPos = 0;
  if (wasReady) CloseTrackFiles();
  InitTrackSlots();
  ChooseTempNames();
  // 11: work buffers.
  e.transport.CommandMailbox = 0;
  for (auto& v : e.exporting.PictureSync) v = 0;
  e.transport.PlayEnd = 0;
  e.temp.RecordBudget = 0;
  if (!wasReady && !AllocateWorkBuffers()) return Status();
  // The slots were zeroed above, a second AInit's too: the track reset hands
  // them their dictionaries again, or compressed samples could not mix.
  TrackReset();
  e.ReadyMark = kReadyMarkValue;
  if (EngineReady()) {
    if (!e.worker.LocksReady) CreateLocks();
    if (e.worker.MixerHandle == nullptr && plat::MixerOpen(&e.worker.MixerHandle, 0) != plat::kWaveOk) {
      e.worker.MixerHandle = nullptr;
    }
    FillEncoderTables(e.tables.EncoderSteps, e.tables.EncoderMap);
    for (auto& t : e.tables.EncoderTotals) t = 0;
    if (parts.initVoiceTable != nullptr) parts.initVoiceTable();
    // The read-ahead helpers fill blocks of a data area each.
    const TrackSlot& first = e.tracks.Tracks[0];
    StartReadAhead(e.sizes.TrackCount, first.DataEnd - first.DataStart);
    // The worker starts last, once the tables and the voices it uses exist.
    StartWorker();
    RegisterUnloadTearDown();
  }
  return Status();
}

int32_t EngineEnd(const EngineParts& parts) {
  if (!EngineReady()) return Status();
  try {
    if (parts.endRecording != nullptr) parts.endRecording();
  } catch (...) {
  }
  try {
    AStopImpl();
  } catch (...) {
  }
  try {
    StopWorker();
    // After AExit the worker ended without taking the stop posted above: the
    // transport is reset here (nothing else runs now), or the next AInit would
    // find it still running and stream a request before its start.
    if (LoadShared(gEngine.transport.Running) != 0 || LoadShared(gEngine.transport.CommandMailbox) != 0) {
      TransportReset();
      StoreShared(gEngine.transport.CommandMailbox, 0);
    }
    // Normally the stop has closed them; not when the worker had already ended.
    CloseTrackFiles();
    // Every track's read-ahead was taken back as its file closed.
    StopReadAhead();
    CloseExport();
    ReleaseExportWriter();
    // The export ended with its file: nothing may still take the engine for
    // exporting until the next AInit.
    gEngine.CaptureMode = 0;
    if (parts.closeAllVoices != nullptr) parts.closeAllVoices();
    if (parts.releaseDrumFiles != nullptr) parts.releaseDrumFiles();
    gEngine.transport.drumBus = DrumBusLink{};
    DeleteLocks();
    if (parts.closeHostObjects != nullptr) parts.closeHostObjects();
    if (parts.closeSamplePlayer != nullptr) parts.closeSamplePlayer();
    FreeWorkBuffers();
    gEngine.ReadyMark = 0;
    FreeTables();
  } catch (...) {
    gEngine.ReadyMark = 0;
  }
  DeleteTempFiles();
  if (gEngine.worker.MixerHandle != nullptr) plat::MixerClose(gEngine.worker.MixerHandle);
  gEngine.worker.MixerHandle = nullptr;
  return Status();
}

int32_t EngineExit() {
  gEngine.worker.StopFlag = 1;
  if (gEngine.worker.WorkerEvent) gEngine.worker.WorkerEvent->Set();
  gEngine.worker.WorkerWake.Notify();
  return 1;
}

int32_t SetEngineType(int32_t code) {
  if (code >= 0 && code < 100) {
    gEngine.config.EngineType = code;
    ResetTempoGrid();
  } else if (code >= 100 && code < 200) {
    gEngine.config.OptionCode = static_cast<int16_t>(code - 100);
  } else if (code >= 200 && code < 300) {
    gEngine.config.ProfileCode = static_cast<int16_t>(code - 200);
  }
  return 1;
}

int32_t TotalMemory() {
  const uint64_t total = plat::GetMemoryStatus().totalPhys;
  return total > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

int32_t AppendMemoLine(const char* label) {
  const plat::MemoryStatus m = plat::GetMemoryStatus();
  // The values are 32-bit on the Windows side; saturate where this machine
  // has more.
  auto v = [](uint64_t x) { return static_cast<long>(x > 0x7FFFFFFFull ? 0x7FFFFFFF : x); };
  char line[512];
  const int n = std::snprintf(line, sizeof line, "%s ML:%ld TP:%ld AP:%ld TPa:%ld APa:%ld TV:%ld AV:%ld\n",
                              label != nullptr ? label : "", static_cast<long>(m.loadPercent), v(m.totalPhys),
                              v(m.availPhys), v(m.totalPage), v(m.availPage), v(m.totalVirtual), v(m.availVirtual));
  if (n <= 0) return 1;
  // A temporary file: a link planted at its name is not followed.
  const plat::FileHandle f = plat::TempFileOpen(plat::MemoFilePath().c_str(), plat::kAccessWrite,
                                                plat::kShareReadWrite, plat::Creation::kOpenAlways);
  if (!plat::IsFile(f)) return 1;
  const int32_t bytes = n < static_cast<int>(sizeof line) ? n : static_cast<int32_t>(sizeof line) - 1;
  if (plat::FileSeek(f, 0, plat::SeekFrom::kEnd) >= 0) plat::FileWrite(f, line, bytes);
  plat::FileClose(f);
  return 1;
}

// The system's entry point of the library (Windows). An unload ends the
// engine as AEnd does, but for the sound objects (stopped, not released);
// the worker stop ends the worker itself once it has left its loop or its
// 2 s are up (the loader lock keeps it from ending). At the process's end only the temporary files AEnd deletes go:
// nothing else may be called then.
void plat::LibraryUnloading() {
  EngineParts parts = gUnloadParts;
  // The sound objects are stopped, not released: their release would wait
  // for threads the loader lock holds.
  parts.closeAllVoices = parts.silenceAllVoices;
  // Nor is a running take's input closed there, for the same reason.
  parts.endRecording = nullptr;
  try {
    EngineEnd(parts);
  } catch (...) {
  }
}

void plat::ProcessEnding() {
  gProcessEnding = true;
  if (!EngineReady()) return;
  try {
    DeleteTempFiles();
  } catch (...) {
  }
}

}  // namespace qpz
