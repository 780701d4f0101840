// Recording: the duplex probe, the input device with its ring of queued
// buffers, the take file, and the stop that writes the final file shifted by
// the measured offset and converted to the arrangement's playback rate.
#include "record/recording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/temp_files.h"
#include "engine/transport.h"
#include "engine/mix_export.h"
#include "formats/wave_duration.h"
#include "output/voices.h"
#include "platform/files.h"
#include "platform/mapping.h"
#include "platform/system.h"
#include "record/record_request.h"
#include "record/take_copy.h"

namespace qpz {
namespace {

constexpr int32_t kTakePlaceholderBytes = 2200000;
constexpr int32_t kHeaderBytes = 44;
constexpr int32_t kStopCollectRounds = 60;
constexpr int32_t kLevelStride = 8;  // the level looks at every 8th sample

// Mono 16-bit 44.1 kHz PCM.
constexpr plat::SoundFormat kInputFormat{1, 1, 44100, 88200, 2, 16, 0};

RecordState& Rec() { return gEngine.record; }
ExportState& Render() { return gEngine.exporting; }

int32_t BufferCount() { return std::clamp<int32_t>(gEngine.sizes.RecordBufferCount, 0, kRecordBufferCount); }
int32_t BufferBytes() { return std::clamp<int32_t>(gEngine.sizes.RecordBufferSize, 0, kRecordBufferBytes); }

plat::WaveIn* Input() { return LoadShared(Rec().RecordInput); }

bool OpenInput() {
  plat::WaveIn* in = nullptr;
  const bool ok = plat::WaveIn::Open(&in, 0, &kInputFormat) == plat::kWaveOk;
  StoreShared(Rec().RecordInput, ok ? in : nullptr);
  return ok;
}

void ResetInput() {
  if (plat::WaveIn* in = Input()) in->Reset();
}

// Stops the device, collects what it still hands back, and closes it.
void CloseInput() {
  plat::WaveIn* in = Input();
  if (in == nullptr) return;
  in->Stop();
  for (int32_t i = 0; i < kStopCollectRounds; ++i) ARecTimerImpl();
  in->Reset();
  for (plat::WaveHeader& h : Rec().RecordHeaders) {
    if (h.flags != 0) in->Unprepare(&h, sizeof h);
  }
  in->Close();
  StoreShared(Rec().RecordInput, nullptr);
}

void ZeroRecordingOffsets() {
  Transport& t = gEngine.transport;
  t.RecordOffset = 0;
  t.LatestDistance = 0;
  t.PreviousRecordPos = 0;
  t.PreviousOutputPos = 0;
}

plat::FileHandle CreateForWriting(const char* name) {
  return plat::FileOpen(name, plat::kAccessWrite, plat::kShareRead, plat::Creation::kCreateAlways);
}

// The largest absolute value among every 8th sample of a collected buffer.
int32_t BufferLevel(const char* data, uint32_t bytes) {
  int32_t level = 0;
  for (uint32_t at = 0; at + 2 <= bytes; at += 2 * kLevelStride) {
    int16_t s = 0;
    std::memcpy(&s, data + at, 2);
    level = std::max(level, std::abs(static_cast<int32_t>(s)));
  }
  return level;
}

// Writes into the final take file, counting what went in.
class FileOutput : public TakeOutput {
 public:
  explicit FileOutput(plat::FileHandle file) : file_(file) {}
  int32_t Write(const void* data, int32_t bytes) override {
    const int32_t n = plat::FileWrite(file_, data, bytes);
    return n < 0 ? 0 : n;
  }

 private:
  plat::FileHandle file_;
};

// Steps 4.4 of the stop: converts the take file's samples from `skip` on
// (at most `bytes`) into `out`. A take that cannot be opened or mapped
// leaves the final file with its header (and silence) only.
bool CopyTake(int32_t skip, int32_t bytes, TakeOutput& out, int64_t* written) {
  plat::FileHandle take =
      plat::FileOpen(gEngine.temp.RecordNameA, plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
  if (!plat::IsFile(take)) return true;
  bool complete = true;
  const int64_t size = plat::FileSize(take);
  plat::MappingHandle mapping = size > 0 ? plat::CreateMapping(take, false) : plat::kNoMapping;
  void* view = mapping != plat::kNoMapping ? plat::MapView(mapping, false) : nullptr;
  if (view != nullptr) {
    int64_t n = bytes;
    if (size < skip + n) n = size - skip;
    if (n > 0) {
      complete = ConvertTake(static_cast<const uint8_t*>(view) + skip, static_cast<int32_t>(n),
                             ArrangementRate(), &gEngine.transport.ResampleFraction,
                             Rec().TakeWork, out, written);
    }
    plat::UnmapView(view, size);
  }
  if (mapping != plat::kNoMapping) plat::CloseMapping(mapping);
  plat::FileClose(take);
  return complete;
}

// Step 4 of the stop: the final file from the closed take.
void WriteFinalTake() {
  EngineState& e = gEngine;
  RecordState& r = Rec();
  ExportState& x = Render();
  plat::FileFlush(x.RenderFile);
  plat::FileClose(x.RenderFile);
  x.RenderFile = plat::kNoFile;
  e.CaptureMode = 2;
  const bool aligned =
      RecordRequestValue() > 0 && RecordingActive() == 0 && LoadShared(r.DuplexLevel) > 0;
  Transport& t = e.transport;
  if (aligned) t.RecordOffset = AlignedOffset(t.RecordOffset, ArrangementRate());
  const plat::FileHandle target = CreateForWriting(r.RecordTarget);
  if (!plat::IsFile(target)) {
    // Nothing is lost: the take stays where it is.
    SetStatusBits(kStatusRecordWriteFailed);
    return;
  }
  x.RenderFile = target;
  FileOutput out(target);
  int64_t written = 0;
  int32_t skip = kHeaderBytes;
  bool complete = true;
  if (aligned) {
    x.RenderBytes += t.RecordOffset;
    WriteWavHeader();
    if (t.RecordOffset <= 0) {
      skip = kHeaderBytes - t.RecordOffset;
    } else {
      complete = WriteSilence(t.RecordOffset, out, &written);
      x.RenderBytes -= t.RecordOffset;
      t.RecordOffset = 0;
    }
  } else {
    WriteWavHeader();
  }
  if (complete) complete = CopyTake(skip, x.RenderBytes, out, &written);
  if (!complete) SetStatusBits(kStatusRecordWriteFailed);
  plat::FileFlush(target);
  // The header states what actually follows it.
  if (plat::FileSeek(target, 0, plat::SeekFrom::kBegin) == 0) {
    x.RenderBytes = static_cast<int32_t>(std::min<int64_t>(written, INT32_MAX));
    WriteWavHeader();
  }
  plat::FileClose(target);
  plat::FileDelete(e.temp.RecordNameA);
  x.RenderFile = plat::kNoFile;
}

}  // namespace

int32_t ARecTestImpl(const char* fileName) {
  RecordState& r = Rec();
  std::memset(r.RecordTarget, 0, sizeof r.RecordTarget);
  if (fileName != nullptr) std::strncpy(r.RecordTarget, fileName, sizeof r.RecordTarget - 1);
  if (r.RecordOpen == 1) ARecStopImpl();
  Render().RenderFile = plat::kNoFile;
  r.RecordLevel = 0;
  plat::FileDelete(gEngine.temp.RecordNameA);
  RelocateAndBudget();
  if (OpenInput() || r.HalfDuplex != 0) {
    ResetInput();
    ARecStopImpl();
    // Without the engine the stop does not close the input: the probe does.
    CloseInput();
    if (r.HalfDuplex != 0) {
      CloseAllVoices();
      StoreShared(r.DuplexLevel, 1);
    } else {
      StoreShared(r.DuplexLevel, 2);
    }
    gEngine.transport.RecordOffset = 0;
    return LoadShared(r.DuplexLevel);
  }
  // The input does not open beside the output: try with the output closed.
  CloseAllVoices();
  if (!OpenInput()) {
    StoreShared(r.DuplexLevel, 0);
    ZeroRecordingOffsets();
    return 0;
  }
  ResetInput();
  ARecStopImpl();
  CloseInput();
  StoreShared(r.DuplexLevel, 1);
  gEngine.transport.RecordOffset = 0;
  return 1;
}

int32_t ARecDuplexImpl() {
  Rec().HalfDuplex = 1;
  return Status();
}

int32_t ARecInitImpl() {
  if (!EngineReady()) return Status();
  RecordState& r = Rec();
  if (r.RecordOpen == 1) ARecStopImpl();
  Render().RenderFile = plat::kNoFile;
  r.RecordLevel = 0;
  ClearStatusBits(kStatusRecordWriteFailed);
  SetStatusBits(kStatusRecordInputFailed);
  // A card that cannot record and play at once gets its output closed
  // before the input opens, or the input would never open beside it.
  if (r.HalfDuplex == 1) CloseAllVoices();
  if (!OpenInput()) {
    if (!OpenInput() && r.HalfDuplex == 0) return Status();
    // The input opened only at the second try: the output is suspended for
    // the take, and closed, so that no voice loops its last buffer.
    SetRecordingActive(1);
    CloseAllVoices();
    ResetInput();
  }
  if (r.HalfDuplex == 1) {
    CloseAllVoices();
    SetRecordingActive(1);
  }
  r.RecordOpen = 1;
  ResetInput();
  plat::WaveIn* in = Input();
  for (int32_t i = 0; i < BufferCount(); ++i) {
    plat::WaveHeader& h = r.RecordHeaders[i];
    h = plat::WaveHeader{};
    h.data = reinterpret_cast<char*>(r.RecordBuffers) + static_cast<ptrdiff_t>(i) * kRecordBufferBytes;
    h.bufferLength = static_cast<uint32_t>(BufferBytes());
    if (in == nullptr || in->Prepare(&h, sizeof h) != plat::kWaveOk || in->AddBuffer(&h, sizeof h) != plat::kWaveOk) {
      return Status();
    }
  }
  ClearStatusBits(kStatusRecordInputFailed);
  return Status();
}

int32_t ARecStartImpl() {
  if (!EngineReady()) return Status();
  EngineState& e = gEngine;
  RecordState& r = Rec();
  ExportState& x = Render();
  r.RecordNext = 0;
  plat::WaveIn* in = Input();
  if (in == nullptr || in->Start() != plat::kWaveOk) ReportSoundError("Fehl beim Rec-Start");
  plat::SleepMs(1);
  e.CaptureMode = 2;
  // The take is a temporary file: never written through a link at its name.
  x.RenderFile = plat::TempFileOpen(e.temp.RecordNameA, plat::kAccessWrite, plat::kShareRead,
                                    plat::Creation::kCreateAlways);
  x.RenderBytes = kTakePlaceholderBytes;
  if (plat::IsFile(x.RenderFile)) WriteWavHeader();
  e.CaptureMode = 0;
  x.RenderBytes = 0;
  StoreShared(r.TakeRunning, plat::IsFile(x.RenderFile) ? 1 : 0);
  return Status();
}

int32_t ARecTimerImpl() {
  RecordState& r = Rec();
  // The take may have been started by the worker: its file and input are
  // the host's once TakeRunning says so.
  if (!EngineReady() || LoadShared(r.TakeRunning) != 1) return Status();
  ExportState& x = Render();
  plat::WaveIn* in = Input();
  if (!plat::IsFile(x.RenderFile) || in == nullptr) return Status();
  const int32_t count = BufferCount();
  if (count == 0) return Status();
  for (int32_t round = 0; round < count && in->Done(&r.RecordHeaders[r.RecordNext]); ++round) {
    plat::WaveHeader& h = r.RecordHeaders[r.RecordNext];
    if (x.RenderBytes < gEngine.temp.RecordBudget) {
      // Never more than the buffer holds, whatever the device reports.
      const uint32_t bytes = std::min(h.bytesRecorded, h.bufferLength);
      const int32_t written = plat::FileWrite(x.RenderFile, h.data, static_cast<int32_t>(bytes));
      if (written > 0) x.RenderBytes += written;
      if (written != static_cast<int32_t>(bytes)) SetStatusBits(kStatusRecordWriteFailed);
      const int32_t type = gEngine.config.EngineType;
      if (type == 3 || type == 4) r.RecordLevel = BufferLevel(h.data, bytes);
    } else {
      SetStatusBits(kStatusRecordWriteFailed);
      r.RecordLevel = 0;
    }
    in->Unprepare(&h, sizeof h);
    h.user = 0;
    h.flags = 0;
    h.loops = 0;
    h.bytesRecorded = 0;
    in->Prepare(&h, sizeof h);
    in->AddBuffer(&h, sizeof h);
    r.RecordNext = static_cast<int16_t>((r.RecordNext + 1) % count);
  }
  return Status();
}

namespace {

// The input closed (what it still holds collected), the take's file
// finished into the final file, the output given back.
void FinishTake() {
  RecordState& r = Rec();
  CloseInput();
  StoreShared(r.TakeRunning, 0);
  r.RecordOpen = 0;
  if (plat::IsFile(Render().RenderFile)) WriteFinalTake();
  SetRecordingActive(0);
  gEngine.CaptureMode = 0;
}

}  // namespace

void EndRecording() {
  if (!EngineReady()) return;
  const RecordState& r = Rec();
  if (r.RecordOpen == 1 || LoadShared(r.TakeRunning) != 0 || Input() != nullptr) FinishTake();
}

int32_t ARecStopImpl() {
  EngineState& e = gEngine;
  e.StatusWord = 0;
  if (!EngineReady()) return Status();
  FinishTake();
  {
    // Not beside a worker pass: the reader's and the mixer's tracks.
    LockScope reader(kReaderLock);
    LockScope mix(kMixLock);
    TrackReset();
  }
  AStopImpl();
  return Status();
}

int32_t ARecPlayImpl() {
  // The take is open for writing while it records: read it sharing that.
  plat::FileHandle f =
      plat::FileOpen(gEngine.temp.RecordNameA, plat::kAccessRead, plat::kShareReadWrite, plat::Creation::kOpenExisting);
  if (!plat::IsFile(f)) return 0;
  const int64_t length = plat::FileSize(f);
  const int32_t duration =
      length < 0 ? 0 : WaveDurationAt(f, 0, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)));
  plat::FileClose(f);
  return duration;
}

int32_t ARecPegelImpl(int32_t which) {
  // 0: the single-sample player's level.
  return which != 0 ? LoadShared(Rec().RecordLevel) : LoadShared(gEngine.player.SamplePeak);
}

}  // namespace qpz
