// The export file's write-behind: pieces copied by the producer, written in
// order by the writer thread.
#include "engine/export_writer.h"

#include <cstring>
#include <new>

#include "platform/files.h"

namespace qpz {
namespace {
// Bounds of one wait for the other side; a wait ends early on its signal,
// these only make a lost wake-up cost time instead of a hang.
constexpr int32_t kWriterIdleMs = 1000;
constexpr int32_t kProducerWaitMs = 50;
// The writer ends within this once drained and told to stop.
constexpr int32_t kJoinMs = 2000;
}  // namespace

ExportWriter::~ExportWriter() { Stop(); }

bool ExportWriter::Start(intptr_t file, void (*onFailure)()) {
  if (running_) return false;
  for (Piece& p : pieces_) {
    if (!p.data) p.data.reset(new (std::nothrow) uint8_t[kPieceBytes]);
    if (!p.data) return false;
  }
  file_ = file;
  onFailure_ = onFailure;
  filling_ = 0;
  handed_.store(0, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  stop_.store(false, std::memory_order_relaxed);
  failed_.store(false, std::memory_order_relaxed);
  written_.store(0, std::memory_order_relaxed);
  freed_.WaitFor(0);  // forget a wake-up left from the last export
  queued_.WaitFor(0);
  running_ = thread_.Start(ThreadMain, this);  // the thread's start publishes the fields above
  return running_;
}

bool ExportWriter::Append(const uint8_t* data, int32_t bytes) {
  while (bytes > 0) {
    if (Failed()) return false;
    const uint64_t n = handed_.load(std::memory_order_relaxed);
    // The piece to fill is free once the writer is done with the piece
    // kPieceCount handings back.
    if (filling_ == 0 && n - done_.load(std::memory_order_acquire) >= kPieceCount) {
      freed_.WaitFor(kProducerWaitMs);
      continue;
    }
    Piece& p = pieces_[n % kPieceCount];
    const int32_t take = bytes < kPieceBytes - filling_ ? bytes : kPieceBytes - filling_;
    std::memcpy(p.data.get() + filling_, data, static_cast<size_t>(take));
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

void ExportWriter::Drain() {
  if (!running_) return;
  if (filling_ > 0) Hand();
  while (done_.load(std::memory_order_acquire) != handed_.load(std::memory_order_relaxed)) {
    freed_.WaitFor(kProducerWaitMs);
  }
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
  for (Piece& p : pieces_) p.data.reset();
}

uint32_t ExportWriter::ThreadMain(void* self) {
  static_cast<ExportWriter*>(self)->WriteLoop();
  return 0;
}

void ExportWriter::WriteLoop() {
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
    for (int32_t at = 0; at < p.fill && !failed_.load(std::memory_order_relaxed);) {
      const int32_t n = plat::FileWrite(file_, p.data.get() + at, p.fill - at);
      if (n <= 0) {
        failed_.store(true, std::memory_order_release);
        if (onFailure_ != nullptr) onFailure_();
        break;
      }
      at += n;
      written_.store(written_.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }
    done_.store(++done, std::memory_order_release);
    freed_.Notify();
  }
}

}  // namespace qpz
