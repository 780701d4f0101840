// The export file's write-behind: pieces copied by the producer, written in
// order by the writer thread.
#include "engine/export_writer.h"

#include <cstring>

#include "platform/files.h"
#include "platform/mapping.h"

namespace qpz {
namespace {
// Bounds of one wait for the other side; a wait ends early on its signal,
// these only make a lost wake-up cost time instead of a hang.
constexpr int32_t kWriterIdleMs = 1000;
constexpr int32_t kProducerWaitMs = 50;
// The writer ends within this once drained and told to stop.
constexpr int32_t kJoinMs = 2000;
// A writer thread that has not begun after this many idle waits of the
// producer is not waited for any longer (see WaitForWriter).
constexpr int kStartWaits = 4;
constexpr size_t kBlockBytes = static_cast<size_t>(ExportWriter::kPieceCount) * ExportWriter::kPieceBytes;
}  // namespace

bool ExportWriter::Start(intptr_t file, void (*onFailure)(), bool withThread) {
  if (running_) return false;
  if (block_ == nullptr) {
    // Pages come as the pieces fill: a short export touches only its own.
    block_ = static_cast<uint8_t*>(plat::AllocAnonymous(kBlockBytes, false));
    if (block_ == nullptr) return false;
    for (int i = 0; i < kPieceCount; ++i) pieces_[i].data = block_ + static_cast<size_t>(i) * kPieceBytes;
  }
  file_ = file;
  onFailure_ = onFailure;
  filling_ = 0;
  handed_.store(0, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  stop_.store(false, std::memory_order_relaxed);
  failed_.store(false, std::memory_order_relaxed);
  written_.store(0, std::memory_order_relaxed);
  state_.store(kNew, std::memory_order_relaxed);
  freed_.WaitFor(0);  // forget a wake-up left from the last export
  queued_.WaitFor(0);
  running_ = !withThread || thread_.Start(ThreadMain, this);  // the thread's start publishes the fields above
  return running_;
}

bool ExportWriter::Append(const uint8_t* data, int32_t bytes) {
  int idleWaits = 0;
  while (bytes > 0) {
    if (Failed()) return false;
    if (state_.load(std::memory_order_acquire) == kInPlace) return WriteAll(data, bytes);
    const uint64_t n = handed_.load(std::memory_order_relaxed);
    // The piece to fill is free once the writer is done with the piece
    // kPieceCount handings back.
    if (filling_ == 0 && n - done_.load(std::memory_order_acquire) >= kPieceCount) {
      WaitForWriter(idleWaits);
      continue;
    }
    Piece& p = pieces_[n % kPieceCount];
    const int32_t take = bytes < kPieceBytes - filling_ ? bytes : kPieceBytes - filling_;
    std::memcpy(p.data + filling_, data, static_cast<size_t>(take));
    filling_ += take;
    data += take;
    bytes -= take;
    if (filling_ == kPieceBytes) Hand();
  }
  return !Failed();
}

void ExportWriter::Hand() {
  const uint64_t n = handed_.load(std::memory_order_relaxed);
  pieces_[n % kPieceCount].fill = filling_;
  filling_ = 0;
  handed_.store(n + 1, std::memory_order_release);
  queued_.Notify();
}

void ExportWriter::WaitForHanded() {
  int idleWaits = 0;
  while (done_.load(std::memory_order_acquire) != handed_.load(std::memory_order_relaxed)) WaitForWriter(idleWaits);
}

// One wait for the writer. On Windows a new thread runs only once the
// loader lock is free, and a library unload holds that lock while it ends
// the engine: a writer that has not begun by then never would. After a few
// idle waits this thread takes its place, if it still has not begun, and
// writes what is handed and all that follows in place.
void ExportWriter::WaitForWriter(int& idleWaits) {
  if (freed_.WaitFor(kProducerWaitMs) || ++idleWaits < kStartWaits) return;
  int expected = kNew;
  if (!state_.compare_exchange_strong(expected, kInPlace, std::memory_order_acq_rel)) return;
  const uint64_t handed = handed_.load(std::memory_order_relaxed);
  for (uint64_t n = done_.load(std::memory_order_relaxed); n < handed; ++n) {
    const Piece& p = pieces_[n % kPieceCount];
    if (!Failed()) WriteAll(p.data, p.fill);
  }
  done_.store(handed, std::memory_order_release);
}

bool ExportWriter::AppendLast(const uint8_t* data, int32_t bytes) {
  WaitForHanded();
  // The writer is idle now: the file and its count are this thread's.
  const Piece& p = pieces_[handed_.load(std::memory_order_relaxed) % kPieceCount];
  const bool ok = !Failed() && WriteAll(p.data, filling_) && WriteAll(data, bytes);
  filling_ = 0;
  return ok;
}

void ExportWriter::Drain() {
  if (!running_) return;
  if (filling_ > 0 && state_.load(std::memory_order_acquire) != kInPlace) Hand();
  WaitForHanded();
}

void ExportWriter::Stop() {
  if (!running_) return;
  Drain();
  stop_.store(true, std::memory_order_release);
  queued_.Notify();
  if (!thread_.Join(kJoinMs)) thread_.Abandon();
  running_ = false;
  file_ = -1;
}

void ExportWriter::Release() {
  Stop();
  if (block_ != nullptr) plat::FreeAnonymous(block_, kBlockBytes);
  block_ = nullptr;
  for (Piece& p : pieces_) p.data = nullptr;
}

uint32_t ExportWriter::ThreadMain(void* self) {
  static_cast<ExportWriter*>(self)->WriteLoop();
  return 0;
}

void ExportWriter::WriteLoop() {
  int expected = kNew;
  if (!state_.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) return;  // written in place
  uint64_t done = done_.load(std::memory_order_relaxed);
  for (;;) {
    // The stop is read before the count: the producer hands its last piece
    // before it stops, so a stop seen means every piece is seen too.
    const bool stopping = stop_.load(std::memory_order_acquire);
    if (done == handed_.load(std::memory_order_acquire)) {
      if (stopping) return;
      queued_.WaitFor(kWriterIdleMs);
      continue;
    }
    const Piece& p = pieces_[done % kPieceCount];
    // After a failed write the file takes nothing more: the rest is dropped,
    // so that the producer never waits for a piece that cannot be written.
    if (!Failed()) WriteAll(p.data, p.fill);
    done_.store(++done, std::memory_order_release);
    freed_.Notify();
  }
}

bool ExportWriter::WriteAll(const uint8_t* data, int32_t bytes) {
  for (int32_t at = 0; at < bytes;) {
    const int32_t n = plat::FileWrite(file_, data + at, bytes - at);
    if (n <= 0) {
      failed_.store(true, std::memory_order_release);
      if (onFailure_ != nullptr) onFailure_();
      return false;
    }
    at += n;
    written_.store(written_.load(std::memory_order_relaxed) + n, std::memory_order_release);
  }
  return true;
}

}  // namespace qpz
