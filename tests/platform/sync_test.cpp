// Events, threads and the system services of the platform layer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync.h"
#include "platform/system.h"
#include "platform/temp_folder.h"
#include "support/tool_run.h"

using namespace qpz::plat;

namespace {

// Both calls name one event, so what b sets is seen through a, and what a resets is seen through
// b. Wait(0) only asks for the state without blocking.
TEST(NamedEvent, SameNameIsSameEventAndStaysSignalled) {
  auto a = NamedEvent::Create("qpz-test-event");
  auto b = NamedEvent::Create("qpz-test-event");
  EXPECT_FALSE(a->Wait(0));
  b->Set();
  EXPECT_TRUE(a->Wait(0));
  EXPECT_TRUE(a->Wait(10));  // manual reset: still signalled
  a->Reset();
  EXPECT_FALSE(b->Wait(0));
  // Unlike the shared name above, these two calls give distinct events. Both live to the end of
  // the statement, so reused memory cannot make the addresses equal.
  EXPECT_NE(NamedEvent::Create("").get(), NamedEvent::Create("").get());
}

std::atomic<int> gRuns{0};
uint32_t CountAndWait(void* arg) {
  gRuns++;
  static_cast<NamedEvent*>(arg)->Wait(5000);
  return 0;
}

TEST(Thread, JoinsOnceTheEntryReturns) {
  // Declared before t and so destroyed after it, since the thread holds only the raw pointer.
  auto ev = NamedEvent::Create("");
  Thread t;
  ASSERT_TRUE(t.Start(CountAndWait, ev.get()));
  t.RaisePriority();
  EXPECT_TRUE(t.Running());
  EXPECT_FALSE(t.Join(20));  // still waiting
  ev->Set();
  EXPECT_TRUE(t.Join(5000));
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(gRuns.load(), 1);
}

TEST(System, ClockMemoryAndDrives) {
  uint32_t t0 = TimeGetTime();
  SleepMs(5);
  // The unsigned subtraction stays right when the clock wraps between the readings; 4 rather than
  // 5 leaves a tick for rounding.
  EXPECT_GE(TimeGetTime() - t0, 4u);
  MemoryStatus m = GetMemoryStatus();
  EXPECT_GT(m.totalPhys, 0u);
  EXPECT_LE(m.availPhys, m.totalPhys);
  EXPECT_LE(m.loadPercent, 100u);
  // The affinity's processors: at least one, never more than the machine has.
  EXPECT_GE(UsableProcessors(), 1);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(UsableProcessors(), static_cast<int32_t>(std::thread::hardware_concurrency()));
  }
  uint64_t freeBytes = 0;
  EXPECT_TRUE(DriveFreeBytes(2, &freeBytes));  // drive C: the root file system
  EXPECT_FALSE(DriveFreeBytes(3, &freeBytes));
  EXPECT_TRUE(PathFreeBytes(qpz::test::SystemTempFolder() + "does/not/exist/yet.tmp", &freeBytes));
  EXPECT_EQ(TempDirectory().back(), qpz::test::kPathSeparator);

  // The provider replaces the real queries and answers in units of 1048576 bytes, negative for
  // unknown: drive 3 gives 40, so 41943040 bytes, while drive 2 comes without a path, gets -1 and
  // fails.
  SetFreeSpaceProvider([](int32_t drive, const std::string& path) -> int64_t {
    return drive == 3 ? 40 : path.empty() ? -1 : 20;
  });
  EXPECT_TRUE(DriveFreeBytes(3, &freeBytes));
  EXPECT_EQ(freeBytes, 40u * 1048576u);
  EXPECT_FALSE(DriveFreeBytes(2, &freeBytes));
  EXPECT_TRUE(PathFreeBytes("/x", &freeBytes));
  EXPECT_EQ(freeBytes, 20u * 1048576u);
  SetFreeSpaceProvider(nullptr);
}

}  // namespace
