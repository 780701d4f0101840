// The analysis on two threads gives the one-thread results: the shared
// passes run every stretch once, and the period list of the caller's chain
// with a speculative chain beside it equals the plain tracker's.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "stretch/analysis_team.h"
#include "stretch/test_signals.h"

namespace qpz::stretch {
namespace {

using testing::Noise;
using testing::Notes;
using testing::PeriodSignal;

// Noise that repeats every `period` samples: every search finds that period.
std::vector<int16_t> Repeating(size_t n, size_t period) {
  std::vector<int16_t> v = Noise(n, 9, 30000);
  for (size_t i = period; i < n; ++i) v[i] = v[i - period];
  return v;
}

struct Signal {
  const char* what;
  std::vector<int16_t> samples;
};

std::vector<Signal> Signals() {
  return {{"notes", Notes(66150, 1)},
          {"noise", Noise(40000, 2, 30000)},
          {"quiet noise", Noise(40000, 3, 8)},
          {"silence", std::vector<int16_t>(40000, 0)},
          {"period 120", Repeating(48000, 120)},
          {"short", Notes(3000, 4)}};
}

TEST(SpeculativeChain, GivesThePlainPeriodListWhereverItStarts) {
  for (const Signal& s : Signals()) {
    StretchCore core;
    core.SetInput(s.samples.data(), static_cast<int32_t>(s.samples.size() * 2));
    const std::vector<float> x = PeriodSignal(s.samples);
    const std::vector<int16_t> plain = core.BuildPeriods(x.data());
    const int32_t n = core.inputSamples();
    for (int32_t start : {n / 2, n / 3, 1, 0, n - 1, n + 10}) {
      // The speculative chain complete before the caller's starts.
      {
        SpeculativeChain chain(core, x.data(), start);
        chain.Run();
        int32_t calls = 0;
        EXPECT_EQ(chain.Track([&] { ++calls; }), plain) << s.what << " from " << start;
        EXPECT_EQ(calls, 0) << s.what;  // nothing to wait for
      }
      // Both at once, on two threads.
      {
        SpeculativeChain chain(core, x.data(), start);
        HelperThread helper;
        ASSERT_TRUE(helper.Start([&] { chain.Run(); }));
        int32_t calls = 0;
        EXPECT_EQ(chain.Track([&] { ++calls; }), plain) << s.what << " from " << start << ", two threads";
        chain.WaitEnded();
        helper.Join();
        EXPECT_LE(calls, 1) << s.what;
      }
      // Never run: the caller computes everything.
      {
        SpeculativeChain chain(core, x.data(), start);
        EXPECT_EQ(chain.Track([] {}), plain) << s.what << " from " << start << ", no helper";
        EXPECT_EQ(chain.taken(), 0);
      }
    }
  }
}

TEST(SpeculativeChain, TheCallerTakesTheRestWhereTheChainsMeet) {
  // Every search finds two periods, 240 samples (120 is the smallest lag
  // and never a candidate). The caller's chain passes 72 000, where the
  // speculative chain starts with the previous period 400; after its first
  // entry it searches as the caller does, so they meet at 72 240.
  const std::vector<int16_t> samples = Repeating(144000, 120);
  StretchCore core;
  core.SetInput(samples.data(), static_cast<int32_t>(samples.size() * 2));
  const std::vector<float> x = PeriodSignal(samples);
  const std::vector<int16_t> plain = core.BuildPeriods(x.data());
  SpeculativeChain chain(core, x.data(), 72000);
  chain.Run();
  EXPECT_EQ(chain.Track([] {}), plain);
  int32_t at = 0, after = 0;
  for (int16_t p : plain) {
    if (at >= 72240) ++after;
    at += std::abs(p);
  }
  EXPECT_EQ(plain[0], 240);
  EXPECT_EQ(chain.taken(), after);
  // A chain from the start is the caller's from the first entry on; in
  // silence every period is 47 samples, so it runs over several blocks of
  // steps.
  const std::vector<int16_t> silence(200000, 0);
  StretchCore quiet;
  quiet.SetInput(silence.data(), static_cast<int32_t>(silence.size() * 2));
  const std::vector<float> y = PeriodSignal(silence);
  const std::vector<int16_t> still = quiet.BuildPeriods(y.data());
  ASSERT_GT(still.size(), 4096u);
  SpeculativeChain fromStart(quiet, y.data(), 0);
  fromStart.Run();
  EXPECT_EQ(fromStart.Track([] {}), still);
  EXPECT_EQ(fromStart.taken(), static_cast<int32_t>(still.size()));
  // A chain stopped before it ran gives nothing to take.
  SpeculativeChain stopped(core, x.data(), 72000);
  stopped.Stop();
  stopped.Run();
  EXPECT_EQ(stopped.Track([] {}), plain);
  EXPECT_EQ(stopped.taken(), 0);
}

TEST(SpeculativeChain, SameSearchIsSameWindowAndSmallestLag) {
  struct Case {
    int32_t a, b;
    bool same;
  } cases[] = {{400, 400, true}, {399, 400, true}, {400, 401, false}, {10, 11, true},  {10, 80, false},
               {91, 92, false},  {92, 93, false}, {1797, 1798, true}, {1798, 1799, false}, {0, 1, true}};
  for (const Case& c : cases) EXPECT_EQ(StretchCore::SameSearch(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(SharedStretches, EveryStretchRunsOnceWhoeverTakesIt) {
  for (int32_t count : {0, 1, 2, 37, 500}) {
    std::vector<std::atomic<int32_t>> runs(static_cast<size_t>(count));
    SharedStretches pass(count, [&](int32_t s) { runs[static_cast<size_t>(s)].fetch_add(1); });
    HelperThread helper;
    ASSERT_TRUE(helper.Start([&] { pass.Help(); }));
    pass.Finish();
    for (int32_t s = 0; s < count; ++s) EXPECT_EQ(runs[static_cast<size_t>(s)].load(), 1) << count << ": " << s;
    helper.Join();
  }
}

}  // namespace
}  // namespace qpz::stretch
