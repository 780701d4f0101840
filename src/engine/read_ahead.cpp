// Read-ahead of the tracks' sample files. Each track has one slot: a block
// and the one read queued for it. The slot's state says who owns it: the
// worker while it is free or ready, a helper while it reads. The worker
// queues a read (free -> queued), a helper takes it (queued -> reading) and
// hands back the bytes (reading -> ready); the worker takes a queued read
// back (queued -> free) whenever it will not wait for it.
#include "engine/read_ahead.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/sync.h"
#include "platform/system.h"

namespace qpz {
namespace {

enum SlotState : int32_t { kSlotFree = 0, kSlotQueued = 1, kSlotReading = 2, kSlotReady = 3 };

constexpr int32_t kMaxHelpers = 3;
constexpr int32_t kMaxSlots = 48;
// A helper with nothing to do sleeps at most this long between looks (a
// queued read wakes it at once).
constexpr int32_t kHelperIdleMs = 50;
// A sleeping helper is woken once this many reads wait (or every slot in use
// has its read queued): one wake-up serves several reads, and a track's
// next read is needed only after every other streaming track's.
constexpr int32_t kWakeBatch = 4;

struct Slot {
  std::atomic<int32_t> state{kSlotFree};
  // The queued read, written by the worker before the state becomes queued.
  plat::FileHandle handle = 0;
  int64_t position = 0;
  int32_t bytes = 0;
  // The result, written by the helper before the state becomes ready.
  int32_t got = 0;
  uint8_t* block = nullptr;
  std::atomic<uint64_t> order{0};  // when the read was queued, in queued reads
};

struct Pool {
  Slot slots[kMaxSlots];
  int32_t slotCount = 0;
  int32_t blockBytes = 0;
  uint8_t* blocks = nullptr;
  plat::Thread helpers[kMaxHelpers];
  int32_t helperCount = 0;
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> sleepers{0};  // helpers in (or about to enter) their idle wait
  std::atomic<int32_t> pending{0};   // reads queued and not yet taken
  // Slots not free. Atomic, as the counter below: a host's record stop resets
  // the tracks beside the worker.
  std::atomic<int32_t> inUse{0};
  plat::WakeSignal work;             // a read was queued
  plat::WakeSignal done;             // a read was handed back
  std::atomic<bool> on{true};
  std::atomic<uint64_t> queued{0};  // reads queued so far
  std::atomic<int64_t> served{0};
};

Pool& ThePool() {
  // Never destroyed: the library's unload ends the engine (and so the pool)
  // after other static objects may be gone.
  static auto* pool = new Pool;
  return *pool;
}

bool Running(const Pool& p) { return p.helperCount > 0 && p.blocks != nullptr; }

// Takes the queued read that waited longest (the tracks stream at one pace,
// so it is the one the worker needs first), or returns nullptr.
Slot* TakeQueued(Pool& p) {
  for (;;) {
    Slot* oldest = nullptr;
    for (int32_t i = 0; i < p.slotCount; ++i) {
      Slot& s = p.slots[i];
      if (s.state.load() == kSlotQueued && (oldest == nullptr || s.order.load() < oldest->order.load())) oldest = &s;
    }
    if (oldest == nullptr) return nullptr;
    int32_t expected = kSlotQueued;
    if (oldest->state.compare_exchange_strong(expected, kSlotReading)) {
      p.pending.fetch_sub(1);
      return oldest;
    }
  }
}

uint32_t HelperMain(void* arg) {
  Pool& p = *static_cast<Pool*>(arg);
  while (p.stop.load() == 0) {
    Slot* s = TakeQueued(p);
    if (s == nullptr) {
      // Counted as a sleeper before the last look, so that a read queued
      // after that look is seen to need a wake-up.
      p.sleepers.fetch_add(1);
      s = TakeQueued(p);
      if (s == nullptr && p.stop.load() == 0) p.work.WaitFor(kHelperIdleMs);
      p.sleepers.fetch_sub(1);
      if (s == nullptr) continue;
    }
    // The first touch of the block's pages happens here, on the helper.
    s->got = plat::FileReadAt(s->handle, s->position, s->block, s->bytes);
    s->state.store(kSlotReady, std::memory_order_release);
    p.done.Notify();
  }
  // The wake-up that ended this helper's wait is spent: pass one on, so that
  // a helper still asleep sees the stop now rather than at its idle timeout.
  p.work.Notify();
  return 0;
}

// Waits while a helper reads the slot; returns its state after.
int32_t AwaitRead(Pool& p, Slot& s) {
  int32_t state = s.state.load(std::memory_order_acquire);
  while (state == kSlotReading) {
    p.done.WaitFor(1);
    state = s.state.load(std::memory_order_acquire);
  }
  return state;
}

// Leaves the slot free, with no helper on it. A queued read is taken back; a
// read under way is waited for. Returns true when the slot held a finished
// read (now the caller's to use until it queues again).
bool Settle(Pool& p, Slot& s) {
  int32_t expected = kSlotQueued;
  if (s.state.compare_exchange_strong(expected, kSlotFree, std::memory_order_acquire)) {
    p.pending.fetch_sub(1);
    p.inUse.fetch_sub(1);
    return false;
  }
  const int32_t state = AwaitRead(p, s);
  if (state == kSlotFree) return false;
  s.state.store(kSlotFree, std::memory_order_relaxed);
  p.inUse.fetch_sub(1);
  return state == kSlotReady;
}

void Queue(Pool& p, Slot& s, plat::FileHandle h, int64_t position, int32_t bytes) {
  s.handle = h;
  s.position = position;
  s.bytes = bytes;
  s.order.store(p.queued.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Sequentially consistent, as the helpers' count of sleepers and their
  // last look: either a helper sees this read or the worker sees it asleep.
  const int32_t inUse = p.inUse.fetch_add(1) + 1;
  const int32_t waiting = p.pending.fetch_add(1) + 1;
  s.state.store(kSlotQueued);
  if (p.sleepers.load() > 0 && waiting >= (inUse < kWakeBatch ? inUse : kWakeBatch)) p.work.Notify();
}

void EndHelpers(Pool& p) {
  p.stop.store(1);
  bool joined = true;
  for (int32_t i = 0; i < p.helperCount; ++i) p.work.Notify();
  for (int32_t i = 0; i < p.helperCount; ++i) {
    p.work.Notify();
    if (!p.helpers[i].Join(2000)) {
      p.helpers[i].Abandon();
      joined = false;
    }
  }
  p.helperCount = 0;
  // A helper that did not end may still write into its block: the blocks
  // then stay allocated rather than being freed under it.
  if (joined) std::free(p.blocks);
  p.blocks = nullptr;
  for (auto& s : p.slots) {
    s.state.store(kSlotFree);
    s.block = nullptr;
  }
  p.pending.store(0);
  p.inUse.store(0);
  p.slotCount = 0;
  p.blockBytes = 0;
}

}  // namespace

void StartReadAhead(int32_t trackCount, int32_t blockBytes) {
  Pool& p = ThePool();
  if (trackCount > kMaxSlots) trackCount = kMaxSlots;
  if (trackCount <= 0 || blockBytes <= 0) return;
  if (Running(p) && p.slotCount == trackCount && p.blockBytes == blockBytes) return;
  if (Running(p)) EndHelpers(p);
  // One processor less than the process may use (the worker's), at least
  // one: on a single processor a helper still waits for the disk while the
  // worker mixes.
  int32_t helpers = plat::UsableProcessors() - 1;
  if (helpers > kMaxHelpers) helpers = kMaxHelpers;
  if (helpers < 1) helpers = 1;
  // Not touched here: each page is first written by the helper that reads
  // into it.
  auto* blocks = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(trackCount) * static_cast<size_t>(blockBytes)));
  if (blocks == nullptr) return;
  p.blocks = blocks;
  p.blockBytes = blockBytes;
  p.slotCount = trackCount;
  for (int32_t i = 0; i < trackCount; ++i) p.slots[i].block = blocks + static_cast<size_t>(i) * static_cast<size_t>(blockBytes);
  p.stop.store(0);
  for (int32_t i = 0; i < helpers; ++i) {
    if (!p.helpers[i].Start(HelperMain, &p)) break;
    p.helperCount = i + 1;
  }
  if (p.helperCount == 0) EndHelpers(p);
}

void StopReadAhead() {
  Pool& p = ThePool();
  if (p.blocks != nullptr || p.helperCount > 0) EndHelpers(p);
}

int32_t ReadAheadFileRead(int32_t track, plat::FileHandle h, void* buffer, int32_t bytes, int32_t extentLeft) {
  Pool& p = ThePool();
  if (!Running(p) || track < 0 || track >= p.slotCount) return plat::FileRead(h, buffer, bytes);
  Slot& s = p.slots[track];
  const bool ready = Settle(p, s);
  if (!p.on.load(std::memory_order_relaxed) || bytes <= 0) return plat::FileRead(h, buffer, bytes);
  const int64_t position = plat::FileSeek(h, 0, plat::SeekFrom::kCurrent);
  if (position < 0) return plat::FileRead(h, buffer, bytes);
  int32_t got = -1;
  // The block serves the read when it was read from this very place and
  // holds every byte asked for, and the file still has them all (one cut
  // short since would give a direct read less).
  if (ready && s.handle == h && s.position == position && s.got >= bytes &&
      plat::FileSize(h) >= position + bytes &&
      plat::FileSeek(h, position + bytes, plat::SeekFrom::kBegin) == position + bytes) {
    std::memcpy(buffer, s.block, static_cast<size_t>(bytes));
    got = bytes;
    p.served.fetch_add(1, std::memory_order_relaxed);
  } else {
    got = plat::FileRead(h, buffer, bytes);
  }
  if (got == bytes && extentLeft > bytes) {
    const int32_t next = extentLeft - bytes < p.blockBytes ? extentLeft - bytes : p.blockBytes;
    Queue(p, s, h, position + bytes, next);
  }
  return got;
}

void ForgetReadAhead(int32_t track) {
  Pool& p = ThePool();
  if (track < 0 || track >= p.slotCount) return;
  Settle(p, p.slots[track]);
}

void AwaitReadAhead(int32_t track) {
  Pool& p = ThePool();
  if (track < 0 || track >= p.slotCount) return;
  Slot& s = p.slots[track];
  while (s.state.load(std::memory_order_acquire) == kSlotQueued) p.done.WaitFor(1);
  AwaitRead(p, s);
}

void SetReadAheadOn(bool on) { ThePool().on.store(on); }
int64_t ReadAheadServed() { return ThePool().served.load(); }

}  // namespace qpz
