// Worker passes never allocate memory: every operator new of this test
// binary is counted while a pass runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/mix_export.h"
#include "engine/worker.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/sample_image.h"
#include "support/wav_fixture.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
}  // namespace

// Plain malloc and free behind new and delete, so that the replacement pairs
// up with itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// An aligned block keeps the address malloc gave just below its start (the
// Windows C runtime has no aligned_alloc).
void* operator new(std::size_t size, std::align_val_t align) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* raw = std::malloc(size + a + sizeof(void*))) {
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + a - 1) / a * a;
    reinterpret_cast<void**>(start)[-1] = raw;
    return reinterpret_cast<void*>(start);
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
namespace {
void FreeAligned(void* p) noexcept {
  if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}
}  // namespace
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace qpz::test {
namespace {

class NoAllocation : public DrivenEngine {};

void QueueArrangement(const std::string& dir, int32_t at) {
  for (int t = 0; t < 12; ++t) {
    const char* names[] = {"long.wav", "st.wav", "c.qpz"};
    PPlay((dir + names[t % 3]).c_str(), t, at + 4000 * t, 0, t % 3 == 2 ? 800 : 0, 200);
    AMitte(t, t % 2 ? 80 : 128);
  }
  PPlay((dir + "missing.wav").c_str(), 12, at, 0, 0, 256);
}

int CountedPasses(int passes) {
  gAllocations = 0;
  gCounting = true;
  for (int i = 0; i < passes; ++i) WorkerPass();
  gCounting = false;
  return gAllocations.load();
}

TEST_F(NoAllocation, PassesOfAStreamingArrangementAllocateNothing) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  const std::string dir = TempDir("noalloc");
  WriteWav(dir + "long.wav", 44100, 1, 16, std::vector<int16_t>(44100 * 6, 700));
  WriteWav(dir + "st.wav", 22050, 2, 8, std::vector<int16_t>(22050 * 4, 2000));
  WriteBytes(dir + "c.qpz", MakeCompressedImage("c", 0, 10, MixedCodeStream(3, 200000, 10)));
  // Starting requests, reading, skipping and mixing, with the export clock
  // (no sound output involved).
  // The export appends what is mixed to its file as it goes.
  QueueArrangement(dir, 0);
  AExport((dir + "export.wav").c_str(), 3000000);
  gEngine.transport.PendingPlayEnd = 4000000;
  gEngine.transport.CommandMailbox = 2;
  RWaveParam(50, 1);
  gAllocations = 0;
  gCounting = true;
  for (int i = 0; i < 200; ++i) WorkerPass();
  gCounting = false;
  EXPECT_GT(gEngine.transport.MixedTo, 1000000);
  EXPECT_GT(gEngine.exporting.ExportByteCount, 1000000);
  EXPECT_EQ(gAllocations.load(), 0);
  CloseExport();  // the finishing call without its wait for a worker
  gEngine.CaptureMode = 0;
  // Playing with the sound output: once the output has started (the device
  // and the voice are created on first use), further passes allocate nothing.
  Stop();
  QueueArrangement(dir, 0);
  Start(4000000);
  MixOn();
  for (int i = 0; i < 1000 && gEngine.transport.PlayReady == 0; ++i) WorkerPass();
  ASSERT_EQ(gEngine.transport.PlayReady, 1);
  // The sound clock moves on between passes (its own rendering, on this
  // thread, is not a worker pass and is not counted).
  int counted = 0;
  for (int i = 0; i < 100; ++i) {
    counted += CountedPasses(1);
    plat::AdvanceManualSound(441);
  }
  EXPECT_GT(gEngine.transport.PlayPos, 0);
  EXPECT_EQ(counted, 0);
  // The stop and reset allocate nothing either.
  gEngine.transport.CommandMailbox = 1;
  EXPECT_EQ(CountedPasses(1), 0);
  // The counter itself works.
  gCounting = true;
  auto* probe = new std::vector<int>(3);
  gCounting = false;
  delete probe;
  EXPECT_GE(gAllocations.load(), 1);
  for (int t = 0; t < 12; ++t) AMitte(t, 128);
}

}  // namespace
}  // namespace qpz::test
