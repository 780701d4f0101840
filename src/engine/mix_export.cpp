// The mix export: AExport's begin and finish, the appending of every final
// region of the mix ring to the export file, and the engine's writer of the
// WAV header.
#include "engine/mix_export.h"

#include <cstdio>

#include "engine/engine_state.h"
#include "engine/export_writer.h"
#include "engine/locks.h"
#include "engine/shared.h"
#include "engine/transport.h"
#include "formats/wav_header.h"
#include "output/streaming.h"
#include "platform/files.h"

namespace qpz {
namespace {

// The running export's write-behind, and whether the next begin uses one.
ExportWriter gWriter;
bool gWriteBehind = true;

// A write of the write-behind failed (a full disk), on the writer thread or
// on the appending one: the host learns it at once, and the clock stops
// waiting; the worker's next append (or the finishing call) closes the file
// with what it took.
void WriteBehindFailed() {
  SetStatusBits(kStatusExportWriteFailed);
  StoreShared(gEngine.exporting.ExportEnded, 1);
}

// Ends the write-behind: the file then holds every byte handed to it, or,
// after a failed write, the whole frames it took.
void EndWriteBehind() {
  if (!gWriter.Running()) return;
  gWriter.Stop();
  ExportState& x = gEngine.exporting;
  if (gWriter.Failed()) x.ExportByteCount = gWriter.Written() & ~3;
}

void CloseExportFile() {
  ExportState& x = gEngine.exporting;
  if (plat::IsFile(x.ExportFile)) plat::FileClose(x.ExportFile);
  x.ExportFile = plat::kNoFile;
}

// Writes the header at the start of the export file with RenderBytes.
void WriteHeaderAtStart() {
  ExportState& x = gEngine.exporting;
  plat::FileSeek(x.ExportFile, 0, plat::SeekFrom::kBegin);
  x.RenderFile = x.ExportFile;
  WriteWavHeader();
  x.RenderFile = plat::kNoFile;
}

int32_t Begin(const char* fileName, int32_t length) {
  ExportState& x = gEngine.exporting;
  LockScope mix(kMixLock);  // the worker appends under it
  CloseExport();  // a second begin finishes the running export's file first
  // A name cut to the field would be another file: such a name creates none.
  const int written = std::snprintf(x.ExportName, sizeof x.ExportName, "%s", fileName);
  const bool nameFits = written >= 0 && written < static_cast<int>(sizeof x.ExportName);
  x.RenderBytes = length;
  x.ExportByteCount = 0;
  x.ExportTarget = length > 0 ? length & ~3 : 0;
  x.ExportEnded = 0;
  ClearStatusBits(kStatusExportWriteFailed);
  gEngine.transport.DrumRenderPos = 0;
  gEngine.CaptureMode = 1;
  RestartDrumVoiceCount();
  gEngine.transport.MonoDoneTo = 0;
  gEngine.transport.ClearedTo = 0;
  // The file stays open for the audio the worker appends; others may read it.
  if (nameFits) {
    x.ExportFile =
        plat::FileOpen(x.ExportName, plat::kAccessReadWrite, plat::kShareRead, plat::Creation::kCreateAlways);
  }
  if (plat::IsFile(x.ExportFile)) {
    WriteHeaderAtStart();
    // The file's blocks for the whole length in one call: the appends then
    // cost the file system far less, and the file still ends where the
    // audio written so far ends.
    if (x.ExportTarget > 0) plat::FileAllocateAhead(x.ExportFile, kWavHeaderBytes + static_cast<int64_t>(x.ExportTarget));
    // Without a writer thread the worker writes in place.
    if (gWriteBehind) gWriter.Start(x.ExportFile, WriteBehindFailed);
  } else {
    x.ExportEnded = 1;  // not reported, but no host waits for its audio
  }
  return Status();
}

int32_t Finish() {
  if (gEngine.CaptureMode == 1) {
    // Stop the transport first, so that the worker appends nothing more; the
    // lock in CloseExport covers a worker that is still inside a pass.
    AStopImpl();
    CloseExport();
  }
  gEngine.CaptureMode = 0;
  return Status();
}

// A write to the export file failed (a full disk): the export ends here.
// The file keeps the whole frames it took under a header that says so, the
// status word tells the host, and the clock stops waiting for the rest.
// Runs under MixLock (the appending holds it).
void EndFailedExport() {
  ExportState& x = gEngine.exporting;
  x.ExportByteCount = LoadShared(x.ExportByteCount) & ~3;
  CloseExport();  // with a write-behind, the count becomes what the file took
  SetStatusBits(kStatusExportWriteFailed);
  x.ExportEnded = 1;
}

}  // namespace

void WriteWavHeader() {
  const int channels = gEngine.CaptureMode == 2 ? 1 : 2;
  const intptr_t file = gEngine.exporting.RenderFile;
  uint8_t header[kWavHeaderBytes];
  MakeWavHeader(header, channels, gEngine.exporting.RenderBytes);
  if (plat::IsFile(file)) plat::FileWrite(file, header, kWavHeaderBytes);
}

void CloseExport() {
  ExportState& x = gEngine.exporting;
  LockScope mix(kMixLock);
  if (!plat::IsFile(x.ExportFile)) return;
  EndWriteBehind();
  // The header states exactly the audio the file holds: the whole length
  // once it was reached, what was appended when the export ends early.
  x.RenderBytes = x.ExportByteCount;
  WriteHeaderAtStart();
  plat::FileSeek(x.ExportFile, kWavHeaderBytes + static_cast<int64_t>(x.ExportByteCount), plat::SeekFrom::kBegin);
  plat::FileSetEnd(x.ExportFile);
  CloseExportFile();
}

int32_t MixExport(const char* fileName, int32_t length) {
  if (!EngineReady()) return Status();
  if (fileName != nullptr && fileName[0] != '\0' && length != 0) return Begin(fileName, length);
  return Finish();
}

void AppendExportRegion(int32_t from, int32_t to) {
  ExportState& x = gEngine.exporting;
  LockScope mix(kMixLock);  // the finishing call closes the file under it
  if (gEngine.CaptureMode != 1 || !plat::IsFile(x.ExportFile)) return;
  // Regions arrive in order; only what follows the audio already written counts.
  if (from < x.ExportByteCount) from = x.ExportByteCount;
  if (to > x.ExportTarget) to = x.ExportTarget;
  const int32_t ringBytes = gEngine.sizes.MixRingBytes;
  const auto* ring = reinterpret_cast<const uint8_t*>(gEngine.buffers.MixRing);
  if (ring == nullptr || from != x.ExportByteCount) return;
  const bool behind = gWriter.Running();
  if (behind && gWriter.Failed()) return EndFailedExport();
  while (from < to) {
    const int32_t offset = from % ringBytes;
    int32_t piece = to - from;
    if (piece > ringBytes - offset) piece = ringBytes - offset;  // the span wraps at the ring end
    int32_t written = 0;
    if (!behind) {
      written = plat::FileWrite(x.ExportFile, ring + offset, piece);
    } else {
      // The count reaches the length only once the file holds all of it: the
      // clock shows the end then, and a host that finishes on it loses nothing.
      const bool last = from + piece == x.ExportTarget;
      const bool taken = last ? gWriter.AppendLast(ring + offset, piece) : gWriter.Append(ring + offset, piece);
      written = taken ? piece : -1;
    }
    if (written <= 0) return EndFailedExport();
    from += written;
    x.ExportByteCount = from;
  }
}

void UseExportWriteBehind(bool on) { gWriteBehind = on; }

void ReleaseExportWriter() { gWriter.Release(); }

int32_t ExportPlayEnd(int32_t requested) {
  if (gEngine.CaptureMode != 1 || gEngine.exporting.ExportTarget <= 0 || requested <= 0) return requested;
  const int64_t needed = static_cast<int64_t>(gEngine.exporting.ExportTarget) + gEngine.grid.StepBytes + 16384;
  return needed > requested && needed < kNoEnd ? static_cast<int32_t>(needed) : requested;
}

bool ExportWorkRemains() {
  const ExportState& x = gEngine.exporting;
  const int32_t count = LoadShared(x.ExportByteCount);
  // Every finished step is appended at once; a clock ahead of the count
  // means the file took no more (or was never made), and without the mix
  // step nothing moves: then the passes keep their wait.
  return gEngine.CaptureMode == 1 && LoadShared(x.ExportEnded) == 0 && LoadShared(gEngine.transport.Running) != 0 &&
         LoadShared(gEngine.params.ParamTable[kParamMixStep]) == 1 && count < LoadShared(x.ExportTarget) &&
         count == LoadShared(gEngine.transport.DrumRenderPos);
}

int32_t ExportClockMs() {
  const ExportState& x = gEngine.exporting;
  const int32_t ms = LoadShared(gEngine.transport.PlayMs);
  const int32_t target = LoadShared(x.ExportTarget);
  // The clock counts in 5 ms: it could show the length's time up to 881
  // bytes before they are written. Until the file holds the whole length it
  // stays below that time, so a host that then finishes loses nothing.
  const int32_t endMs = target / 882 * 5;
  // An export that takes no more audio has reached its end for the host.
  if (LoadShared(x.ExportEnded) != 0) return ms > endMs ? ms : endMs;
  if (LoadShared(x.ExportByteCount) < target && ms >= endMs) return endMs > 0 ? endMs - 1 : 0;
  return ms;
}

}  // namespace qpz
