/*
 * Renders a step pattern of notes into a 16-bit sample buffer and turns a finished voice capture
 * into a complete WAV file. RenderMatrix maps the source file, takes either the player's live view
 * or a newly sized file as destination, and hands both in a MatrixJob through GuardedRun to
 * RenderMatrixSteps, which reads the notes from ParamTable. FinishCapture is separate from that
 * path: it trims the capture file, then lends it to WriteWavHeader through the shared export
 * fields. Both jobs work on gEngine and return 1 even when a file cannot be opened.
 */
#include "effects/effect_render.h"

#include <cstring>
#include <string>

#include "engine/engine_state.h"
#include "engine/lookup_tables.h"
#include "engine/temp_files.h"
#include "engine/mix_export.h"
#include "platform/files.h"
#include "platform/guarded_copy.h"
#include "platform/mapping.h"

namespace qpz {
namespace {

constexpr int kMatrixFirst = 100;  // ParamTable index of step 0's note
constexpr int kMatrixBars = 164;
constexpr int kMatrixOneStep = 165;
constexpr int32_t kMatrixFade = 64;
constexpr int32_t kMaxNote = 25;

int32_t Param(int index) { return gEngine.params.ParamTable[index]; }

// Notes 1 .. 25 begin a note; anything else does not.
bool IsNote(int32_t n) { return n > 0 && n <= kMaxNote; }

// A whole file mapped, read-only or writable.
struct MappedView {
  plat::FileHandle file = plat::kNoFile;
  plat::MappingHandle mapping = plat::kNoMapping;
  void* view = nullptr;
  int64_t bytes = 0;

  // A failed Open keeps the handles it already got, so the caller must run Close after a failure
  // too.
  bool Open(const char* path, bool writable) {
    file = plat::FileOpen(path, writable ? plat::kAccessReadWrite : plat::kAccessRead,
                          writable ? plat::kShareReadWrite : plat::kShareRead, plat::Creation::kOpenExisting);
    if (!plat::IsFile(file)) return false;
    mapping = plat::CreateMapping(file, writable);
    if (mapping == plat::kNoMapping) return false;
    view = plat::MapView(mapping, writable);
    if (view == nullptr) return false;
    bytes = plat::MappingSize(mapping);
    return true;
  }
  void Close() {
    if (view != nullptr) plat::UnmapView(view, bytes);
    if (mapping != plat::kNoMapping) plat::CloseMapping(mapping);
    if (plat::IsFile(file)) plat::FileClose(file);
    *this = MappedView{};
  }
};

// Drops writes outside the destination, because the view may end before the last step does.
void Put(const MatrixJob& job, int64_t at, int32_t value) {
  if (at >= 0 && at < job.dstLen) job.dst[at] = static_cast<int16_t>(value);
}

void RenderSteps(void* arg) { RenderMatrixSteps(*static_cast<MatrixJob*>(arg)); }

}  // namespace

void RenderMatrixSteps(const MatrixJob& job) {
  const bool oneStep = Param(kMatrixOneStep) > 0;
  int64_t out = 0;
  int64_t rd = job.srcLen;  // no note sounding
  int32_t rate = kKeyPitchValues[12];
  int32_t frac = 0;
  // At most the 64 steps of the matrix (four bars).
  const int32_t steps = job.steps < 64 ? job.steps : 64;
  for (int32_t i = 0; i < steps; ++i, out += job.stepFrames) {
    const int32_t note = Param(kMatrixFirst + i);
    // With start = 5, steps 0 to 3 are skipped but still advance out, step 4 may begin its note,
    // and the next step with a note ends the render. Steps without a note in between carry the
    // sound on.
    if (job.start > 0 && i < job.start - 1) continue;
    if (job.start > 0 && i >= job.start && IsNote(note)) return;
    if (IsNote(note)) {
      rd = 0;
      rate = kKeyPitchValues[kMaxNote - note];
    }
    int32_t fade = IsNote(Param(kMatrixFirst + i + 1)) ? kMatrixFade : 0;
    if (oneStep) fade = kMatrixFade;
    // In one-step mode a note carried over from an earlier step has rd above 0 and is ended here;
    // a note begun on this step has rd at 0 and plays.
    if (oneStep && rd > 0) rd = job.srcLen;
    int32_t j = 0;
    if (rd >= job.srcLen) {
      fade = 0;
    } else {
      for (; j < job.stepFrames; ++j) {
        frac &= 16383;
        // The sample after the source's last reads as silence.
        const int32_t next = rd + 1 < job.srcLen ? job.src[rd + 1] : 0;
        Put(job, out + j, (next * frac + job.src[rd] * (16383 - frac)) >> 14);
        // frac has 14 fractional bits: a rate of 24576 from frac 0 moves rd on by 1 and leaves
        // 8192, halfway to the following sample.
        frac += rate;
        rd += frac >> 14;
        if (rd >= job.srcLen) {
          // Sample j is already written, so the silence must begin one after it.
          ++j;
          break;
        }
      }
    }
    for (; j < job.stepFrames; ++j) Put(job, out + j, 0);
    if (fade > 0) {
      const int64_t end = out + job.stepFrames;
      // Scales the last 63 samples by 63/64 down to 1/64, so the sound falls towards zero before
      // the next note restarts the source.
      for (int32_t k = 1; k < kMatrixFade; ++k) {
        if (end - k >= 0 && end - k < job.dstLen) job.dst[end - k] = static_cast<int16_t>((job.dst[end - k] * k) >> 6);
      }
    }
  }
}


int32_t MatrixBars() {
  const int32_t bars = Param(kMatrixBars);
  return bars < 1 ? 1 : bars > 4 ? 4 : bars;
}

int32_t RenderMatrix(int32_t start) {
  EngineState& e = gEngine;
  if (Param(kMatrixBars) <= 0) return 1;
  MappedView source;
  if (!source.Open(FamilyName('o').c_str(), false)) {
    source.Close();
    return 1;
  }
  SamplePlayer& p = e.player;
  // Room for 64 mono 16-bit steps: with the default grid, 8 * 75600 = 604800 bytes, the same as 64
  // * 4725 * 2.
  const int64_t destBytes = 8 * static_cast<int64_t>(e.grid.BeatBytes);
  MappedView dest;
  int16_t* dst = nullptr;
  int64_t dstLen = 0;
  if (p.Loaded == 1 && p.SampleView != nullptr) {
    dst = p.SampleView;
    dstLen = p.ViewBytes / 2;
  } else {
    const plat::FileHandle f = plat::FileOpen(e.temp.RecordNameB, plat::kAccessReadWrite, plat::kShareReadWrite,
                                              plat::Creation::kCreateAlways);
    const bool sized = plat::IsFile(f) && plat::FileSeek(f, destBytes, plat::SeekFrom::kBegin) == destBytes &&
                       plat::FileSetEnd(f);
    if (plat::IsFile(f)) plat::FileClose(f);
    if (!sized || !dest.Open(e.temp.RecordNameB, true)) {
      dest.Close();
      source.Close();
      return 1;
    }
    dst = static_cast<int16_t*>(dest.view);
    dstLen = dest.bytes / 2;
  }
  MatrixJob job{static_cast<const int16_t*>(source.view), source.bytes / 2, dst, dstLen, start,
                MatrixBars() * 16, e.grid.StepFrames};
  // A source that shrinks under its mapping ends the rendering.
  plat::GuardedRun(RenderSteps, &job);
  source.Close();
  dest.Close();
  return 1;
}

int32_t FinishCapture() {
  EngineState& e = gEngine;
  SoundOutput& s = e.sound;
  if (s.CaptureSlot <= 0) return 1;
  const int32_t half = e.grid.HalfBarBytes > 0 ? e.grid.HalfBarBytes : 1;
  // Integer division rounds down: 400000 captured bytes with a half bar of 151200 give 302400.
  const int32_t d = s.CapturedBytes / half * half;
  ExportState& x = e.exporting;
  s.CaptureFile[kCaptureFileMax - 1] = 0;
  if (s.CaptureSlot != 1) {
    plat::FileHandle f =
        plat::FileOpen(s.CaptureFile, plat::kAccessWrite, plat::kShareRead, plat::Creation::kOpenExisting);
    if (plat::IsFile(f)) {
      // The data begins after the 44-byte header, so the cut lies at 44 + d.
      if (plat::FileSeek(f, 44 + static_cast<int64_t>(d), plat::SeekFrom::kBegin) >= 0) plat::FileSetEnd(f);
      plat::FileClose(f);
      x.RenderFile = plat::FileOpen(s.CaptureFile, plat::kAccessWrite, plat::kShareRead, plat::Creation::kOpenExisting);
      e.CaptureMode = 2;
      x.RenderBytes = d;
      if (plat::IsFile(x.RenderFile)) {
        WriteWavHeader();
        plat::FileClose(x.RenderFile);
      }
      e.CaptureMode = 0;
    }
  }
  x.RenderBytes = 0;
  x.RenderFile = plat::kNoFile;
  s.CaptureSlot = 0;
  return 1;
}

}  // namespace qpz
