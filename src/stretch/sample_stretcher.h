// The stretcher object behind the export: it maps a 16-bit mono WAV file,
// finds its segment list (stored in the file, from a segment file, or from
// its own analysis over mapped scratch files), creates the output at its
// final size plus a reserve and lets the core write straight into it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "stretch/analysis_team.h"
#include "stretch/mapped_file.h"
#include "stretch/stretch_core.h"

namespace qpz::stretch {

// The ratio of the fixed-ratio mode: the float nearest to 16/15.
constexpr float kFixedRatio = 1.0666667f;
// Room after the requested output for the last segment the core writes.
constexpr int32_t kOutputReserve = 32768;
// Samples of the default segments.
constexpr int32_t kDefaultSegment = 1000;

struct FileSlot {
  std::string name;
  MappedFile file;
  void* view = nullptr;
  int32_t bytes = 0;  // mapped size of the input, planned size of the output
};

class SampleStretcher : public StretchCore {
 public:
  // 1 table found in the file, 0 default segments; -1 no name or not
  // openable or mappable, -2 not mono 16-bit, -3 header unusable.
  int32_t OpenInput(const std::string& name);
  // The period and onset analyses through their scratch files; false when a
  // scratch file cannot be made (a full disk), with nothing left behind.
  bool FindPeriods();
  bool FindOnsets();
  // Both analyses with the same result, on the caller's and threads - 1
  // helper threads (analysis_team.h); 0 threads: AnalysisThreads of the input.
  bool Analyse(int32_t threads = 0);
  // The threads an analysis of `samples` uses by default: the processors
  // the process may run on, a few at most, fewer for short inputs.
  static int32_t AnalysisThreads(int32_t samples);
  // Entry count, or -1 (the segments stay as they are).
  int32_t LoadSegmentFile(const std::string& name);
  // The output at its planned size plus the reserve, written with zeros
  // when `zeroed` (else StretchBehindZeros writes them).
  bool OpenOutput(const std::string& name, bool zeroed = true);
  void FinishOutput();
  void CloseInput();

  // The whole job of the export: 0 when the output was written, else -1.
  // A failure, or an exception inside, leaves no output and no scratch file.
  int32_t Run(const char* inputName, const char* outputName, float ratio, const char* segmentName);

  const std::vector<int16_t>& segmentTable() const { return segmentTable_; }
  int32_t inputDataBytes() const { return inputDataBytes_; }
  int32_t dataOffset() const { return dataOffset_; }
  int32_t outputDataBytes() const { return outputDataBytes_; }

 private:
  void UseSegments(std::vector<int16_t> table);
  // The stretch into an output opened without its zeros: a helper thread
  // writes them (MappedFile::WriteZeros) ahead of the core, which waits
  // before each step until they reach past what the step may write.
  void StretchBehindZeros();
  // Closes every file; deletes the output and the scratch files still open.
  void Abandon();
  const int16_t* InputSamples() const;
  float* CreatePeriodScratch(bool zeroed = true);
  // Entries [from, to) of the period signal: scaled samples, then zeros.
  void FillPeriodSignal(float* x, int32_t from, int32_t to) const;
  void DropPeriodScratch();
  // Both envelope scratch files (written with zeros when `zeroed`); false
  // (none left) when one cannot be made.
  bool CreateEnvelopeScratch(bool zeroed = true);
  // Values [from, to) of the long (which 0) or the short (1) envelope.
  void FillEnvelope(int32_t which, int32_t from, int32_t to) const;
  std::vector<int32_t> EnvelopeOnsets() const;
  // Marks the segments at the onsets.
  void MarkAtOnsets(const std::vector<int32_t>& regions);
  // The analysis' way to drop a scratch file: its name is deleted at once,
  // while the file is still open and mapped; unmapping it (about a ms for
  // the period scratch), ending it at `length` (when not negative) and
  // closing it, where the system drops its cached pages, are left to
  // CloseDeletedScratch. Where an open file cannot be deleted, all of it is
  // done here, in that order.
  void DeleteScratchName(FileSlot& slot, int32_t length);
  // Closes the scratch files DeleteScratchName left open, on a helper
  // thread when one starts (JoinScratchCloser waits for it).
  void CloseDeletedScratch();
  void JoinScratchCloser();

  FileSlot inputFile_;
  FileSlot outputFile_;
  FileSlot periodScratch_;
  FileSlot longEnvelopeScratch_;
  FileSlot shortEnvelopeScratch_;
  std::vector<int16_t> segmentTable_;
  int32_t inputDataBytes_ = 0;
  int32_t inputSampleCount_ = 0;
  int32_t dataOffset_ = 0;
  int32_t inputChannels_ = 1;
  int32_t inputBits_ = 16;
  int32_t outputDataBytes_ = 0;
  // Scratch files whose names are gone, still open, with the length each is
  // to be ended at (negative: as it is).
  struct DeletedScratch {
    MappedFile* file;
    int32_t length;
  };
  std::vector<DeletedScratch> deletedScratch_;
  // Last, so that it is joined before the files it closes are destroyed.
  HelperThread scratchCloser_;
};

// The one process-wide stretcher, built when the library is loaded.
SampleStretcher& TheStretcher();

// Test seam: called with "periods", "onsets", "stretch" and "finish" as the
// job reaches those points (the scratch files or the output exist then). A
// hook may throw. Pass nullptr to remove it.
using StageHook = void (*)(const char* stage);
void SetStageHook(StageHook hook);

}  // namespace qpz::stretch
