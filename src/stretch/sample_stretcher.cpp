#include "stretch/sample_stretcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "formats/byte_fields.h"
#include "platform/files.h"
#include "platform/system.h"
#include "stretch/analysis_team.h"
#include "stretch/stretch_input.h"

namespace qpz::stretch {
namespace {

constexpr int64_t kMaxFileBytes = std::numeric_limits<int32_t>::max();
// Entries of the period signal or an envelope that one thread fills at a time.
constexpr int32_t kAnalysisStretch = 1 << 16;
// Inputs shorter than this are analysed on one thread: a second one would
// not pay for its start.
constexpr int32_t kSpeculationFrom = 1 << 17;
// The threads of one analysis: no more than this, and no more than one per
// this many input samples.
constexpr int32_t kMaxAnalysisThreads = 8;
constexpr int32_t kSamplesPerThread = 1 << 16;

int32_t StretchesOf(int32_t entries) { return (entries + kAnalysisStretch - 1) / kAnalysisStretch; }

StageHook gStageHook = nullptr;

void Stage(const char* name) {
  if (gStageHook != nullptr) gStageHook(name);
}

// Little-endian 16-bit values from raw bytes.
std::vector<int16_t> DecodeEntries(const uint8_t* bytes, size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = LoadLeS16(bytes + 2 * i);
  return out;
}

// Reads `count` 16-bit entries at `offset` of an open file; fewer when the
// file ends first.
std::vector<int16_t> ReadEntries(plat::FileHandle f, int64_t offset, int64_t count) {
  std::vector<uint8_t> raw(static_cast<size_t>(std::max<int64_t>(count, 0)) * 2);
  const int32_t got = raw.empty() ? 0 : plat::FileReadAt(f, offset, raw.data(), static_cast<int32_t>(raw.size()));
  return DecodeEntries(raw.data(), got > 0 ? static_cast<size_t>(got) / 2 : 0);
}

std::vector<int16_t> DefaultSegments(int32_t samples) {
  const int32_t count = (samples + kDefaultSegment - 1) / kDefaultSegment;
  std::vector<int16_t> list(static_cast<size_t>(std::max(count, 0)), static_cast<int16_t>(kDefaultSegment));
  if (!list.empty()) list.back() = static_cast<int16_t>(samples % kDefaultSegment);
  return list;
}

void CloseAndDelete(FileSlot& slot) {
  const bool ours = slot.file.IsOpen();
  slot.file.Close();
  slot.view = nullptr;
  if (ours) plat::FileDelete(slot.name.c_str());
}

void* CreateSlot(FileSlot& slot, const std::string& name, int64_t bytes, bool zeroed = true) {
  slot.name = name;
  slot.bytes = 0;
  slot.view = nullptr;
  if (bytes <= 0 || bytes > kMaxFileBytes) return nullptr;
  slot.view = slot.file.Create(name, static_cast<int32_t>(bytes), zeroed);
  if (slot.view != nullptr) slot.bytes = static_cast<int32_t>(bytes);
  return slot.view;
}

}  // namespace

void SetStageHook(StageHook hook) { gStageHook = hook; }

// Built when the library is loaded, torn down (files closed) at unload.
SampleStretcher gStretcher;

SampleStretcher& TheStretcher() { return gStretcher; }

const int16_t* SampleStretcher::InputSamples() const {
  return reinterpret_cast<const int16_t*>(static_cast<const uint8_t*>(inputFile_.view) + dataOffset_);
}

void SampleStretcher::UseSegments(std::vector<int16_t> table) {
  segmentTable_ = std::move(table);
  SetSegments(segmentTable_.data(), static_cast<int32_t>(segmentTable_.size()));
}

int32_t SampleStretcher::OpenInput(const std::string& name) {
  JoinScratchCloser();
  CloseInput();
  if (name.empty()) return -1;
  inputFile_.name = name;
  plat::FileHandle f = plat::FileOpen(name.c_str(), plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
  if (!plat::IsFile(f)) return -1;
  const int64_t fileBytes = plat::FileSize(f);
  uint8_t head[kHeaderProbeBytes] = {};
  const int32_t got = plat::FileReadAt(f, 0, head, kHeaderProbeBytes);
  const InputHeader header = ParseInputHeader(head, got);
  // The samples must start inside the file and on a 16-bit boundary.
  if (!header.usable || fileBytes < header.dataOffset || fileBytes > kMaxFileBytes || header.dataOffset % 2 != 0) {
    plat::FileClose(f);
    return -3;
  }
  if (header.channels != 1 || header.bits != 16) {
    plat::FileClose(f);
    return -2;
  }
  inputChannels_ = header.channels;
  inputBits_ = header.bits;
  dataOffset_ = header.dataOffset;
  // Sample data that by the header would reach past the file's end is limited
  // to the file.
  inputDataBytes_ = static_cast<int32_t>(std::clamp<int64_t>(header.dataBytes, 0, fileBytes - dataOffset_));
  inputSampleCount_ = inputDataBytes_ / 2;

  const int64_t tableAt = int64_t{dataOffset_} + inputDataBytes_;
  uint8_t probe[kTableProbeBytes] = {};
  const int32_t probed = plat::FileReadAt(f, tableAt, probe, kTableProbeBytes);
  segmentTable_.clear();
  const int64_t announced = StoredTableEntries(probe, probed);
  const bool stored = announced > 0;
  if (stored) {
    const int64_t room = (fileBytes - tableAt - kTableEntriesOffset) / 2;
    UseSegments(ReadEntries(f, tableAt + kTableEntriesOffset, std::min(announced, std::max<int64_t>(room, 0))));
  } else {
    UseSegments(DefaultSegments(inputSampleCount_));
  }
  plat::FileClose(f);

  inputFile_.view = inputFile_.file.OpenRead(name);
  if (inputFile_.view == nullptr) return -1;
  inputFile_.bytes = inputFile_.file.Size();
  // The file may have changed since its header was read.
  if (inputFile_.bytes < dataOffset_) {
    CloseInput();
    return -1;
  }
  inputDataBytes_ = std::min(inputDataBytes_, inputFile_.bytes - dataOffset_);
  inputSampleCount_ = inputDataBytes_ / 2;
  SetInput(InputSamples(), inputDataBytes_);
  return stored ? 1 : 0;
}

float* SampleStretcher::CreatePeriodScratch(bool zeroed) {
  const int64_t entries = int64_t{inputSampleCount_} + kPeriodPadding;
  return static_cast<float*>(CreateSlot(periodScratch_, ScratchName(inputFile_.name, ".flt"), entries * 4, zeroed));
}

void SampleStretcher::FillPeriodSignal(float* x, int32_t from, int32_t to) const {
  const int16_t* input = InputSamples();
  const int32_t samples = std::min(to, inputSampleCount_);
  for (int32_t i = from; i < samples; ++i) x[i] = static_cast<float>(input[i] / 32768.0 + 1e-10);
  if (to > inputSampleCount_) std::fill(x + std::max(from, inputSampleCount_), x + to, 0.0f);
}

void SampleStretcher::DropPeriodScratch() {
  periodScratch_.file.Unmap();
  periodScratch_.view = nullptr;
  periodScratch_.file.SetLength(inputSampleCount_ * 4);
  CloseAndDelete(periodScratch_);
}

bool SampleStretcher::FindPeriods() {
  float* x = CreatePeriodScratch();
  if (x == nullptr) return false;
  Stage("periods");
  FillPeriodSignal(x, 0, inputSampleCount_ + kPeriodPadding);
  UseSegments(BuildPeriods(x));
  DropPeriodScratch();
  return true;
}

bool SampleStretcher::CreateEnvelopeScratch(bool zeroed) {
  const int64_t bytes = int64_t{inputSampleCount_} * 2;
  if (CreateSlot(longEnvelopeScratch_, ScratchName(inputFile_.name, ".env1"), bytes, zeroed) == nullptr) return false;
  if (CreateSlot(shortEnvelopeScratch_, ScratchName(inputFile_.name, ".env2"), bytes, zeroed) == nullptr) {
    CloseAndDelete(longEnvelopeScratch_);
    return false;
  }
  return true;
}

void SampleStretcher::FillEnvelope(int32_t which, int32_t from, int32_t to) const {
  const FileSlot& slot = which == 0 ? longEnvelopeScratch_ : shortEnvelopeScratch_;
  ComputeEnvelope(InputSamples(), static_cast<int16_t*>(slot.view), which == 0 ? 140 : 20, from, to);
}

std::vector<int32_t> SampleStretcher::EnvelopeOnsets() const {
  return DetectOnsets(static_cast<const int16_t*>(longEnvelopeScratch_.view),
                      static_cast<const int16_t*>(shortEnvelopeScratch_.view));
}

void SampleStretcher::MarkAtOnsets(const std::vector<int32_t>& regions) {
  // Onsets are marked only when few segments would be affected.
  if (MarkOnsets(regions, false) == 0) MarkOnsets(regions, true);
}

void SampleStretcher::DeleteScratchName(FileSlot& slot, int32_t length) {
  slot.view = nullptr;
  if (!slot.file.IsOpen()) return;
  if (plat::FileDelete(slot.name.c_str())) {
    deletedScratch_.push_back({&slot.file, length});
    return;
  }
  slot.file.Unmap();
  if (length >= 0) slot.file.SetLength(length);
  CloseAndDelete(slot);
}

void SampleStretcher::CloseDeletedScratch() {
  auto closeAll = [this] {
    for (const DeletedScratch& d : deletedScratch_) {
      d.file->Unmap();
      if (d.length >= 0) d.file->SetLength(d.length);
      d.file->Close();
    }
  };
  if (deletedScratch_.empty()) return;
  if (!scratchCloser_.Start(closeAll)) {
    closeAll();
    deletedScratch_.clear();
  }
}

void SampleStretcher::JoinScratchCloser() {
  scratchCloser_.Join();
  deletedScratch_.clear();
}

bool SampleStretcher::FindOnsets() {
  if (inputSampleCount_ == 0) return true;  // no samples, no onsets
  const int64_t bytes = int64_t{inputSampleCount_} * 2;
  if (CreateSlot(longEnvelopeScratch_, ScratchName(inputFile_.name, ".env1"), bytes) == nullptr) return false;
  FillEnvelope(0, 0, inputSampleCount_);
  if (CreateSlot(shortEnvelopeScratch_, ScratchName(inputFile_.name, ".env2"), bytes) == nullptr) {
    CloseAndDelete(longEnvelopeScratch_);
    return false;
  }
  FillEnvelope(1, 0, inputSampleCount_);
  Stage("onsets");
  MarkAtOnsets(EnvelopeOnsets());
  CloseAndDelete(longEnvelopeScratch_);
  CloseAndDelete(shortEnvelopeScratch_);
  return true;
}

int32_t SampleStretcher::AnalysisThreads(int32_t samples) {
  return std::clamp(std::min(plat::UsableProcessors(), samples / kSamplesPerThread), 1, kMaxAnalysisThreads);
}

bool SampleStretcher::Analyse(int32_t threads) {
  JoinScratchCloser();
  if (threads <= 0) threads = AnalysisThreads(inputSampleCount_);
  if (threads < 2 || inputSampleCount_ < kSpeculationFrom) return FindPeriods() && FindOnsets();
  // The scratch files are made without their zeros (MappedFile::WriteZeros):
  // the threads write them, a file each, and fill a file's stretches once
  // its zeros are in.
  float* x = CreatePeriodScratch(false);
  if (x == nullptr) return false;
  Stage("periods");
  // The envelopes and the onsets need only the input: their scratch files
  // are made beside the period scratch, and every thread fills them stretch
  // by stretch before it tracks periods. Where the disk has no room for all
  // three files, the envelopes are made afterwards, as one thread makes them.
  const bool envelopeFiles = CreateEnvelopeScratch(false);
  FileSlot* const slots[] = {&periodScratch_, &longEnvelopeScratch_, &shortEnvelopeScratch_};
  std::atomic<bool> zeroed[3] = {};
  SharedStretches zeros(envelopeFiles ? 3 : 1, [&slots, &zeroed](int32_t f) {
    slots[f]->file.WriteZeros();  // where it fails, the mapping's writes fault the pages in
    zeroed[f].store(true, std::memory_order_release);
  });
  auto waitZeroed = [&zeroed](int32_t f) {
    while (!zeroed[f].load(std::memory_order_acquire)) std::this_thread::yield();
  };
  const int32_t entries = inputSampleCount_ + kPeriodPadding;
  SharedStretches signal(StretchesOf(entries), [this, x, entries, &waitZeroed](int32_t s) {
    waitZeroed(0);
    FillPeriodSignal(x, s * kAnalysisStretch, std::min(entries, (s + 1) * kAnalysisStretch));
  });
  // One period chain per thread, all running at once: where the signal gives
  // the chains no point to meet for long, the chain that walks that far
  // alone starts as early as it can (more chains than threads measured
  // slower).
  PeriodChains chains(*this, x, threads);
  const int32_t stretches = StretchesOf(inputSampleCount_);
  SharedStretches envelopes(envelopeFiles ? 2 * stretches : 0, [this, &waitZeroed](int32_t s) {
    waitZeroed(1 + s % 2);
    FillEnvelope(s % 2, s / 2 * kAnalysisStretch, std::min(inputSampleCount_, (s / 2 + 1) * kAnalysisStretch));
  });
  std::atomic<bool> onsetsTaken{false};
  bool onsetsFound = false;
  std::vector<int32_t> regions;
  RunOnTeam(threads, [&] {
    // Every file's zeros are being written by some thread once this returns.
    zeros.Help();
    signal.Help();
    envelopes.Help();
    // Every chain reads the whole signal ahead of it.
    signal.Wait();
    while (chains.RunNext()) {
    }
    // The first thread whose chain is done finds the onsets while the others
    // still track periods.
    if (!envelopeFiles || onsetsTaken.exchange(true)) return;
    envelopes.Wait();
    try {
      regions = EnvelopeOnsets();
      onsetsFound = true;
      // Nothing reads the envelopes any more: they are unmapped here, beside
      // the chains still running, rather than on the caller after them.
      longEnvelopeScratch_.file.Unmap();
      shortEnvelopeScratch_.file.Unmap();
    } catch (...) {
      // Found again after the periods, on the caller's thread.
    }
  });
  UseSegments(chains.Assemble());
  // A file whose name is gone keeps its disk space until it is closed: where
  // the onsets are still to be found, their files need the room.
  if (!onsetsFound) {
    DropPeriodScratch();
    CloseAndDelete(longEnvelopeScratch_);
    CloseAndDelete(shortEnvelopeScratch_);
    return FindOnsets();
  }
  // Closing the scratch files drops their pages from the system's cache,
  // which costs a few ms: their names go where one thread deletes them, and
  // a helper closes them beside the stretch.
  DeleteScratchName(periodScratch_, inputSampleCount_ * 4);
  Stage("onsets");
  MarkAtOnsets(regions);
  DeleteScratchName(longEnvelopeScratch_, -1);
  DeleteScratchName(shortEnvelopeScratch_, -1);
  CloseDeletedScratch();
  return true;
}

int32_t SampleStretcher::LoadSegmentFile(const std::string& name) {
  if (name.empty()) return -1;
  plat::FileHandle f = plat::FileOpen(name.c_str(), plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
  if (!plat::IsFile(f)) return -1;
  const int64_t bytes = plat::FileSize(f);
  if (bytes < 0 || bytes > kMaxFileBytes) {
    plat::FileClose(f);
    return -1;
  }
  std::vector<int16_t> table = ReadEntries(f, 0, bytes / 2);
  plat::FileClose(f);
  if (static_cast<int64_t>(table.size()) != bytes / 2) return -1;
  UseSegments(std::move(table));
  return static_cast<int32_t>(segmentTable_.size());
}

bool SampleStretcher::OpenOutput(const std::string& name, bool zeroed) {
  if (name.empty()) return false;
  const double planned = std::trunc(static_cast<double>(inputDataBytes_) * static_cast<double>(ratio()) + 0.5);
  // Output that 32-bit sizes cannot describe cannot be created.
  if (!(planned >= 0) || planned > static_cast<double>(kMaxFileBytes - kOutputReserve - dataOffset_)) return false;
  outputDataBytes_ = static_cast<int32_t>(planned) & ~1;
  outputFile_.bytes = outputDataBytes_ + dataOffset_;
  auto* view =
      static_cast<uint8_t*>(CreateSlot(outputFile_, name, int64_t{outputFile_.bytes} + kOutputReserve, zeroed));
  if (view == nullptr) return false;
  outputFile_.bytes = outputDataBytes_ + dataOffset_;
  SetOutput(reinterpret_cast<int16_t*>(view + dataOffset_), (outputDataBytes_ + kOutputReserve) / 2);
  return true;
}

void SampleStretcher::StretchBehindZeros() {
  std::atomic<int32_t> zeroed{0};
  std::atomic<bool> ended{false};
  HelperThread helper;
  produced = 0;
  // Without a helper the mapping's writes fault the pages in themselves.
  if (!helper.Start([this, &zeroed, &ended] {
        outputFile_.file.WriteZeros(&zeroed);
        ended.store(true, std::memory_order_release);
      })) {
    StretchRun(outputDataBytes_);
    return;
  }
  const int64_t fileBytes = outputFile_.file.Size();
  StretchRun(outputDataBytes_, [this, fileBytes, &zeroed, &ended](int64_t reach) {
    const int64_t need = std::min(dataOffset_ + 2 * reach, fileBytes);
    while (zeroed.load(std::memory_order_acquire) < need && !ended.load(std::memory_order_acquire)) {
      std::this_thread::yield();
    }
  });
  helper.Join();
}

void SampleStretcher::FinishOutput() {
  auto* out = static_cast<uint8_t*>(outputFile_.view);
  if (out == nullptr) return;
  std::memcpy(out, inputFile_.view, static_cast<size_t>(dataOffset_));
  StoreLe32(out + 4, static_cast<uint32_t>(outputFile_.bytes - 8));
  StoreLe32(out + dataOffset_ - 4, static_cast<uint32_t>(outputDataBytes_));
  outputFile_.file.Unmap();
  outputFile_.view = nullptr;
  outputFile_.file.SetLength(outputFile_.bytes);
  outputFile_.file.Close();
  SetOutput(nullptr, 0);
}

void SampleStretcher::CloseInput() {
  inputFile_.file.Close();
  inputFile_.view = nullptr;
  inputFile_.bytes = 0;
  SetInput(nullptr, 0);
}

void SampleStretcher::Abandon() {
  JoinScratchCloser();
  CloseAndDelete(outputFile_);
  CloseAndDelete(periodScratch_);
  CloseAndDelete(longEnvelopeScratch_);
  CloseAndDelete(shortEnvelopeScratch_);
  SetOutput(nullptr, 0);
  CloseInput();
}

int32_t SampleStretcher::Run(const char* inputName, const char* outputName, float ratio, const char* segmentName) {
  try {
    const std::string in = inputName != nullptr ? inputName : "";
    const std::string out = outputName != nullptr ? outputName : "";
    // A ratio that is no number, or infinite, names no stretch at all.
    if (!std::isfinite(ratio)) return -1;
    const bool fixedMode = !(ratio > 0.1f);
    SetRatio(fixedMode ? kFixedRatio : ratio);
    const int32_t opened = OpenInput(in);
    if (opened < 0) {
      CloseInput();
      return -1;
    }
    // A scratch file that cannot be made (a full disk) fails the call.
    if (!fixedMode && opened == 0 && !Analyse()) {
      Abandon();
      return -1;
    }
    const std::string segments = segmentName != nullptr ? segmentName : "";
    const bool resample = fixedMode && IsResampleName(segments);
    bool created = OpenOutput(out, resample);
    // The scratch files being closed still hold their disk space: where the
    // output finds no room, it is tried again once they are closed.
    if (!created && !deletedScratch_.empty()) {
      JoinScratchCloser();
      created = OpenOutput(out, resample);
    }
    if (!created) {
      Abandon();
      return -1;
    }
    Stage("stretch");
    if (resample) {
      Resample(outputDataBytes_ / 2);
    } else {
      if (fixedMode) LoadSegmentFile(segments);
      StretchBehindZeros();
    }
    Stage("finish");
    FinishOutput();
    CloseInput();
    JoinScratchCloser();
    return 0;
  } catch (...) {
    Abandon();
    return -1;
  }
}

}  // namespace qpz::stretch
