// The export file's write-behind: the worker copies the audio it appends
// into a few large pieces and a writer thread writes them to the file, so
// that the file system's part of the write (the page cache, the allocation
// of the file's blocks) runs beside the mixing instead of inside it.
//
// One producer (the thread that appends, the worker; every call is made
// under MixLock) and one consumer (the writer thread). The producer waits
// only when every piece is queued, and for the export's last bytes.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace qpz {

class ExportWriter {
 public:
  // One write of a piece: on the file systems we target, writes of a
  // quarter megabyte cost less per byte than the mix step's own spans, and
  // as little as larger ones. The pieces' pages are touched once per
  // process: a megabyte in all keeps that cost, and the copy, small.
  static constexpr int32_t kPieceBytes = 1 << 18;
  static constexpr int kPieceCount = 4;

  ExportWriter() = default;
  // Waits for nothing: at a process's end on Windows the writer thread is
  // gone already (AEnd and the library's unload stop it first), and the
  // system takes the pieces back with the process.
  ~ExportWriter() = default;
  ExportWriter(const ExportWriter&) = delete;
  ExportWriter& operator=(const ExportWriter&) = delete;

  // Starts the writer thread for `file`, which is positioned where the audio
  // goes. `onFailure` runs on the thread whose write failed (the file then
  // takes nothing more). False when the pieces or the thread could not
  // be had: the caller then writes in place. Tests start it without its
  // thread (`withThread` false): a writer thread that never begins.
  bool Start(intptr_t file, void (*onFailure)(), bool withThread = true);
  bool Running() const { return running_; }
  // Copies `bytes` bytes into the pieces, handing each full piece to the
  // writer. False once a write has failed (what is not written is dropped).
  bool Append(const uint8_t* data, int32_t bytes);
  // The export's last bytes: waits for the handed pieces, then writes the
  // partly filled piece and `data` on the calling thread (handing them over
  // would only add the writer's wake-up to the wait). False once a write
  // has failed.
  bool AppendLast(const uint8_t* data, int32_t bytes);
  // Hands the partly filled piece and waits until every handed piece is
  // written (or dropped after a failure).
  void Drain();
  // Drains and ends the writer thread.
  void Stop();
  // Frees the pieces (kept from one export to the next otherwise).
  void Release();

  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // Bytes the file took since Start: whole pieces, and a failed write's part.
  int32_t Written() const { return written_.load(std::memory_order_acquire); }

 private:
  struct Piece {
    uint8_t* data = nullptr;  // in block_
    int32_t fill = 0;         // set by the producer before the piece is handed
  };
  static uint32_t ThreadMain(void* self);
  void WriteLoop();
  void Hand();
  void WaitForHanded();
  void WaitForWriter(int& idleWaits);
  // Writes on the calling thread while the other side waits; false (and
  // the failure reported) when the file takes not all of it.
  bool WriteAll(const uint8_t* data, int32_t bytes);

  // The pieces' memory, in one block of the system's pages: from the heap,
  // blocks this large would move its limits and slow the next AInit.
  uint8_t* block_ = nullptr;
  Piece pieces_[kPieceCount];
  intptr_t file_ = -1;
  void (*onFailure_)() = nullptr;
  bool running_ = false;
  int32_t filling_ = 0;  // bytes in the piece being filled (the producer's)
  // Pieces handed (the producer's) and written (the writer's) since Start;
  // piece n is pieces_[n % kPieceCount].
  std::atomic<uint64_t> handed_{0};
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int32_t> written_{0};
  // Who writes: the writer thread once it began (kRunning), or the producer
  // when the thread had not begun in time (kInPlace); whoever comes first.
  enum : int { kNew, kRunning, kInPlace };
  std::atomic<int> state_{kNew};
  plat::WakeSignal queued_;  // a piece was handed, or the stop
  plat::WakeSignal freed_;   // a piece was written
  plat::Thread thread_;
};

}  // namespace qpz
