#include "output/sample_preparation.h"

#include <cstring>
#include <string>

#include "effects/effect_chain.h"
#include "effects/effect_coefficients.h"
#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/mix_export.h"
#include "engine/mix_kernels.h"
#include "engine/temp_files.h"
#include "formats/sample_map.h"
#include "formats/wave_duration.h"
#include "output/preparation_steps.h"
#include "platform/files.h"
#include "platform/mapping.h"

namespace qpz {
namespace {

constexpr int32_t kChunkBytes = 75632;           // stereo bytes decoded per round (target 0)
constexpr int32_t kRoundBytes = kChunkBytes + 64;  // zeroed per round
constexpr int32_t kWavHeaderBytes = 44;
constexpr int32_t kUnity = 16384;

// The prepared file, mapped read-write while it is written.
struct OutputView {
  plat::FileHandle file = plat::kNoFile;
  plat::MappingHandle mapping = plat::kNoMapping;
  uint8_t* view = nullptr;
  int64_t bytes = 0;
  ~OutputView() { Close(); }
  void Close() {
    if (view != nullptr) plat::UnmapView(view, bytes);
    if (mapping != plat::kNoMapping) plat::CloseMapping(mapping);
    if (plat::IsFile(file)) plat::FileClose(file);
    view = nullptr;
    mapping = plat::kNoMapping;
    file = plat::kNoFile;
  }
};

// A WAV header in front of the samples while the player's KonvertMode is 4.
int32_t HeaderSpace() { return gEngine.player.KonvertMode == 4 ? kWavHeaderBytes : 0; }

// The intermediate file still holds a copy of `length` bytes (AEnd deletes
// it, while the cache lives on to the next AInit).
bool CopyIsThere(const char* name, int32_t length) {
  const plat::FileHandle f = plat::FileOpen(name, plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
  if (!plat::IsFile(f)) return false;
  const bool same = plat::FileSize(f) == length;
  plat::FileClose(f);
  return same;
}

// Copies the host's region into RecordNameZ unless it is the region copied
// last time. False when the copy failed.
bool ExtractRegion(intptr_t host, int32_t offset, int32_t length) {
  PreparationState& p = gEngine.preparation;
  const char* name = gEngine.temp.RecordNameZ;
  if (p.ExtractHandle == host && p.ExtractOffset == offset && p.ExtractLength == length && CopyIsThere(name, length))
    return true;
  // A temporary file: never opened through a link at its name.
  plat::FileHandle f = plat::TempFileOpen(name, plat::kAccessReadWrite, plat::kShareNone, plat::Creation::kCreateAlways);
  if (!plat::IsFile(f)) return false;
  const bool sized = length > 0 && plat::FileSeek(f, length, plat::SeekFrom::kBegin) == length && plat::FileSetEnd(f);
  plat::FileClose(f);
  p.ExtractHandle = 0;
  if (!sized) return false;
  OutputView z;
  z.file = plat::TempFileOpen(name, plat::kAccessReadWrite, plat::kShareNone, plat::Creation::kOpenExisting);
  if (!plat::IsFile(z.file)) return false;
  z.mapping = plat::CreateMapping(z.file, true);
  z.view = z.mapping != plat::kNoMapping ? static_cast<uint8_t*>(plat::MapView(z.mapping, true)) : nullptr;
  z.bytes = length;
  if (z.view == nullptr) return false;
  int64_t got = 0;
  if (plat::FileSeek(host, offset, plat::SeekFrom::kBegin) == offset) {
    while (got < length) {
      const int32_t n = plat::FileRead(host, z.view + got, static_cast<int32_t>(length - got));
      if (n <= 0) break;
      got += n;
    }
  }
  if (got < length) return false;
  p.ExtractHandle = host;
  p.ExtractOffset = offset;
  p.ExtractLength = length;
  return true;
}

// The output, read-write and not shared; one in the temporary folder is
// never opened through a link at its name.
plat::FileHandle OpenFile(const std::string& name, bool temporary, plat::Creation creation) {
  return temporary ? plat::TempFileOpen(name.c_str(), plat::kAccessReadWrite, plat::kShareNone, creation)
                   : plat::FileOpen(name.c_str(), plat::kAccessReadWrite, plat::kShareNone, creation);
}

// Whether the output is one of the engine's temporary files (the player's
// RecordNameB, the click's RecordNameC, ...).
bool IsTemporaryName(const std::string& name) {
  const TempNames& t = gEngine.temp;
  for (const char* n : {t.RecordNameA, t.RecordNameB, t.RecordNameC, t.RecordName0})
    if (name == n) return true;
  return false;
}

// Creates the output at its working size, then maps it read-write.
bool OpenOutput(const std::string& name, bool temporary, int64_t bytes, OutputView& out) {
  plat::FileHandle f = OpenFile(name, temporary, plat::Creation::kCreateAlways);
  if (!plat::IsFile(f)) return false;
  const bool sized = plat::FileSeek(f, bytes, plat::SeekFrom::kBegin) == bytes && plat::FileSetEnd(f);
  plat::FileClose(f);
  if (!sized) return false;
  out.file = OpenFile(name, temporary, plat::Creation::kOpenExisting);
  if (!plat::IsFile(out.file)) return false;  // the label "Fehler 20" is shown nowhere
  out.mapping = plat::CreateMapping(out.file, true);
  out.view = out.mapping != plat::kNoMapping ? static_cast<uint8_t*>(plat::MapView(out.mapping, true)) : nullptr;
  out.bytes = bytes;
  return out.view != nullptr;
}

// Target 0: chunk by chunk through the mixing entry, keeping the left
// channel, until the sample's length is reached or the source ends.
void DecodeWhole(TrackSlot& t, int32_t maxLen) {
  auto* ring = reinterpret_cast<uint8_t*>(t.RingBase);
  int32_t written = 0;
  for (;;) {
    // The kernels write whole frames from a 4-byte boundary; after a round
    // of an odd number of frames the next round starts 2 bytes further, so
    // that it neither adds onto the last mono sample nor is read shifted.
    const int32_t at = (written + 3) & ~3;
    int32_t frames;
    {
      LockScope mix(kMixLock);
      const int32_t room = t.RingBytes - at;
      std::memset(ring + at, 0, static_cast<size_t>(room < kRoundBytes ? room : kRoundBytes));
      t.MixPos = at;
      t.ChunkLen = kChunkBytes;
      t.Produced = 0;
      MixTrack(t);
      frames = t.Produced / 4;
      if (frames > room / 4) frames = room / 4;
    }
    auto* mono = reinterpret_cast<int16_t*>(ring + written);
    const auto* stereo = reinterpret_cast<const int16_t*>(ring + at);
    for (int32_t j = 0; j < frames; ++j) mono[j] = stereo[2 * j];
    // What the compaction leaves of the stereo frames behind the mono ones
    // is cleared: a source that ends before its stated length must not leave
    // copies of its last frames in the file.
    const int32_t stereoEnd = at + 4 * frames;
    written += 2 * frames;
    if (stereoEnd > written) std::memset(ring + written, 0, static_cast<size_t>(stereoEnd - written));
    if (frames == 0 || written >= maxLen || t.ReadPos >= t.FileSize) break;
  }
}

// Drum targets: one bar decoded into EffectBlock, resampled into the robot
// ring's area, lengthened for the echo and passed through the chain into
// the output. Returns the bytes of mono samples written.
int32_t DecodeDrum(TrackSlot& t, const DrumSlot& drum, int16_t* out) {
  EngineState& e = gEngine;
  const int32_t beat = EffectBeatBytes();
  uint8_t* block = e.buffers.EffectBlock;
  auto* resampled = reinterpret_cast<int16_t*>(block + 6 * beat + 128);
  // The player's blocks on the worker use the same EffectBlock, EffectState
  // and coefficients: the whole drum runs inside PlayerLock (taken before
  // MixLock, as the drum machine does).
  LockScope player(kPlayerLock);
  int32_t frames, factor;
  int64_t n;
  {
    LockScope mix(kMixLock);
    t.ChunkLen = 4 * beat;
    t.RingBase = reinterpret_cast<int16_t*>(block);
    t.RingBytes = 4 * beat + 64;
    std::memset(block, 0, static_cast<size_t>(4 * beat));
    t.MixPos = 0;
    t.Produced = 0;
    MixTrack(t);
    frames = t.Produced / 4;
    if (frames > beat) frames = beat;
    const int32_t pitch = drum.pitch < -12 ? -12 : drum.pitch > 12 ? 12 : drum.pitch;
    factor = e.tables.KeyPitchTable[12 + pitch];
    n = factor != 0 ? static_cast<int64_t>(frames) * kUnity / factor : static_cast<int64_t>(frames) * kUnity;
    if (n > beat) n = beat;
  }
  ResampleLeft(reinterpret_cast<const int16_t*>(block), frames, factor, drum.reverse != 0, resampled,
               static_cast<int32_t>(n));
  PreparationEffectSet();
  const DrumMachine& m = e.drums;
  if (e.effects.coefficients.EchoDelay > 0 && m.DEchoLed != 0) {
    int64_t longer = n + e.effects.coefficients.EchoDelay + (m.DFeedback > 0 ? m.DFeedback : 0);
    if (longer > beat) longer = beat;
    std::memset(resampled + n, 0, static_cast<size_t>(2 * (longer - n) + 40));
    n = longer;
  }
  ResetEffectStateKeepRobotRing();
  EffectChain(out, out + n, 0, resampled);
  return static_cast<int32_t>(2 * n);
}

// Writes the mono header while KonvertMode asks for one, and cuts the file
// after the samples.
void FinishOutput(const std::string& name, bool temporary, int32_t headerSpace, int32_t length) {
  plat::FileHandle f = OpenFile(name, temporary, plat::Creation::kOpenAlways);
  if (!plat::IsFile(f)) return;
  if (headerSpace > 0) {
    gEngine.CaptureMode = 2;
    gEngine.exporting.RenderFile = f;
    gEngine.exporting.RenderBytes = length;
    WriteWavHeader();
    gEngine.CaptureMode = 0;
    gEngine.exporting.RenderFile = plat::kNoFile;
  }
  const int64_t end = static_cast<int64_t>(headerSpace) + length;
  if (plat::FileSeek(f, end, plat::SeekFrom::kBegin) == end) plat::FileSetEnd(f);
  plat::FileClose(f);
}

}  // namespace

int32_t PrepareSample(const char* source, const char* destination, int32_t target, intptr_t file, int32_t offset,
                      int32_t length, int32_t fade) {
  EngineState& e = gEngine;
  if (e.worker.LocksReady == 0 || !EngineReady()) return 0;
  if (source == nullptr || (source[0] == '\0' && !plat::IsFile(file))) return 0;
  if (target > kLastDrumTarget) return 1;
  const bool drum = target >= 1;
  if (!drum && (destination == nullptr || destination[0] == '\0')) return 1;

  const int32_t headerSpace = HeaderSpace();
  TrackSlot& t = e.preparation.record;
  t = TrackSlot{};
  t.DictRight = e.buffers.PrepDicts[0];
  t.DictLeft = e.buffers.PrepDicts[1];
  const DrumSlot* slot = drum ? &e.drums.Drums[target - 1] : nullptr;
  const int64_t gain = drum ? 2 * static_cast<int64_t>(slot->gain) : 65536;
  StoreShared(t.TrackVolume, gain > INT32_MAX ? INT32_MAX : gain < INT32_MIN ? INT32_MIN : gain);
  t.EventVolume = 256;

  std::string sourceName = source;
  if (plat::IsFile(file) && file > 0) {
    if (!ExtractRegion(file, offset, length)) return 1;
    sourceName = e.temp.RecordNameZ;
  }

  // The length the sample plays, in mono bytes; a non-PCM WAV (negative) or
  // an unreadable one prepares nothing beyond one chunk.
  int64_t maxLen = WaveDurationOfFile(sourceName.c_str()) / 2;
  if (maxLen < 0) maxLen = 0;
  const int64_t beat = EffectBeatBytes();
  const int64_t limit = drum ? 2 * beat : INT32_MAX - kRoundBytes - headerSpace;
  if (maxLen > limit) maxLen = limit;

  uint8_t head[kPreparationHeadBytes] = {};
  int64_t size;
  {
    const plat::FileHandle f = plat::FileOpen(sourceName.c_str(), plat::kAccessRead, plat::kShareRead,
                                              plat::Creation::kOpenExisting);
    if (!plat::IsFile(f)) return 1;
    size = plat::FileSize(f);
    int32_t got = 0;
    while (size > 0 && got < kPreparationHeadBytes) {
      const int32_t r = plat::FileRead(f, head + got, kPreparationHeadBytes - got);
      if (r <= 0) break;
      got += r;
    }
    plat::FileClose(f);
  }
  if (size < 0 || size > INT32_MAX) return 1;
  const PreparationSource src = RecognisePreparationSource(head, static_cast<int32_t>(size));
  if (src.refused) return 1;
  t.Format = src.Format;
  t.ReadPos = src.ReadPos;
  t.HeaderLen = static_cast<int16_t>(src.HeaderLen);
  t.SourceEnd = src.SourceEnd;
  t.FileRead = src.FileRead;
  t.FileSize = static_cast<int32_t>(size);
  t.DataStart = 0;
  t.Filled = static_cast<int32_t>(size);  // the mapped file: no byte is read beyond it

  SampleMap map;
  if (size > 0 && !map.OpenRead(sourceName.c_str())) return 1;
  t.TrackRingsBase = map.view;
  if (map.view != nullptr && map.size < t.Filled) {  // the file shrank between the two opens
    t.Filled = map.size;
    if (t.SourceEnd > map.size) t.SourceEnd = map.size;
  }

  const std::string outName = drum ? FamilyName(static_cast<char>(99 + target)) : std::string(destination);
  const bool temporary = drum || IsTemporaryName(outName);
  if (drum) plat::FileDelete(outName.c_str());
  const int64_t ringBytes = drum ? 4 * beat + 64 : maxLen + kRoundBytes;
  OutputView out;
  if (!OpenOutput(outName, temporary, ringBytes + headerSpace, out)) return 1;
  t.RingBase = reinterpret_cast<int16_t*>(out.view + headerSpace);
  t.RingBytes = static_cast<int32_t>(ringBytes);
  auto* samples = reinterpret_cast<int16_t*>(out.view + headerSpace);

  if (size == 0 || map.view == nullptr) {
    maxLen = 0;
  } else if (drum) {
    maxLen = DecodeDrum(t, *slot, samples);
  } else {
    DecodeWhole(t, static_cast<int32_t>(maxLen));
  }
  map.Close();
  t.TrackRingsBase = nullptr;

  if (maxLen > 0 && fade > 0)
    maxLen = FadeAndRoundToSteps(samples, static_cast<int32_t>(maxLen), e.grid.StepFrames, static_cast<int32_t>(ringBytes));
  out.Close();
  t.RingBase = nullptr;
  if (maxLen > 0) FinishOutput(outName, temporary, headerSpace, static_cast<int32_t>(maxLen));
  return 0;
}

}  // namespace qpz
