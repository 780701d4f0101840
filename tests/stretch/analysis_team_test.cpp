// The analysis on several threads gives the one-thread results: the shared
// passes run every stretch once, and the period list put together from the
// chains of the input's regions equals the plain tracker's.
#include <gtest/gtest.h>

#include <algorithm>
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

struct Tracked {
  StretchCore core;
  std::vector<float> x;
  std::vector<int16_t> plain;
  explicit Tracked(const std::vector<int16_t>& samples) : x(PeriodSignal(samples)) {
    core.SetInput(samples.data(), static_cast<int32_t>(samples.size() * 2));
    plain = core.BuildPeriods(x.data());
  }
};

TEST(PeriodChains, GiveThePlainPeriodListWhateverTheChainsAndThreads) {
  for (const Signal& s : Signals()) {
    const Tracked t(s.samples);
    // More chains than the input has periods, and more threads than chains.
    for (int32_t chains : {1, 2, 3, 8, 40}) {
      for (int32_t threads : {1, 3, 12}) {
        PeriodChains team(t.core, t.x.data(), chains);
        EXPECT_EQ(RunOnTeam(threads, [&] {
                    while (team.RunNext()) {
                    }
                  }),
                  threads);
        EXPECT_EQ(team.Assemble(), t.plain) << s.what << ", " << chains << " chains on " << threads << " threads";
      }
      // Chains never run, only the first or only the last one, or from the
      // last to the first: the rest is computed, or taken where they meet.
      PeriodChains idle(t.core, t.x.data(), chains);
      EXPECT_EQ(idle.Assemble(), t.plain) << s.what << ", " << chains << " chains, none run";
      EXPECT_EQ(idle.taken(), 0);
      PeriodChains first(t.core, t.x.data(), chains);
      ASSERT_TRUE(first.RunNext());
      EXPECT_EQ(first.Assemble(), t.plain) << s.what << ", " << chains << " chains, the first run";
      PeriodChains last(t.core, t.x.data(), chains);
      last.RunChain(chains - 1);
      EXPECT_EQ(last.Assemble(), t.plain) << s.what << ", " << chains << " chains, the last run";
      PeriodChains backwards(t.core, t.x.data(), chains);
      for (int32_t c = chains - 1; c >= 0; --c) backwards.RunChain(c);
      EXPECT_EQ(backwards.Assemble(), t.plain) << s.what << ", " << chains << " chains from the last";
    }
  }
}

TEST(PeriodChains, TheListIsTakenFromTheLaterChainWhereTheyMeet) {
  // Every search finds two periods, 240 samples (120 is the smallest lag
  // and never a candidate). The first chain passes 72 000, where the second
  // starts with the previous period 400; after its first entry it searches
  // as the first does, so they meet at 72 240.
  const Tracked t(Repeating(144000, 120));
  PeriodChains two(t.core, t.x.data(), 2);
  two.RunChain(1);  // the chain from 72 000
  two.RunChain(0);  // the chain from the start
  EXPECT_EQ(two.Assemble(), t.plain);
  int32_t at = 0, after = 0;
  for (int16_t p : t.plain) {
    if (at >= 72240) ++after;
    at += std::abs(p);
  }
  EXPECT_EQ(t.plain[0], 240);
  EXPECT_EQ(two.taken(), after);
  // With four chains the first meets the second at 36 240; the second
  // meets the third, and that one the fourth, each a period after its start.
  PeriodChains four(t.core, t.x.data(), 4);
  for (int32_t c = 3; c >= 0; --c) four.RunChain(c);
  EXPECT_EQ(four.Assemble(), t.plain);
  at = 0;
  after = 0;
  for (int16_t p : t.plain) {
    if (at >= 36240) ++after;
    at += std::abs(p);
  }
  EXPECT_EQ(four.taken(), after);
  // One chain over silence, where every period is short, runs over several
  // blocks of steps.
  const Tracked quiet(std::vector<int16_t>(200000, 0));
  ASSERT_GT(quiet.plain.size(), 4096u);
  PeriodChains one(quiet.core, quiet.x.data(), 1);
  EXPECT_EQ(one.chains(), 1);
  EXPECT_TRUE(one.RunNext());
  EXPECT_EQ(one.Assemble(), quiet.plain);
  EXPECT_EQ(one.taken(), 0);
  PeriodChains none(quiet.core, quiet.x.data(), 0);
  EXPECT_EQ(none.chains(), 1);
}

TEST(PeriodChains, SameSearchIsSameWindowAndSmallestLag) {
  struct Case {
    int32_t a, b;
    bool same;
  } cases[] = {{400, 400, true}, {399, 400, true}, {400, 401, false}, {10, 11, true},  {10, 80, false},
               {91, 92, false},  {92, 93, false}, {1797, 1798, true}, {1798, 1799, false}, {0, 1, true}};
  for (const Case& c : cases) EXPECT_EQ(StretchCore::SameSearch(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(SharedStretches, EveryStretchRunsOnceWhoeverTakesIt) {
  for (int32_t threads : {1, 2, 5}) {
    for (int32_t count : {0, 1, 2, 37, 500}) {
      std::vector<std::atomic<int32_t>> runs(static_cast<size_t>(count));
      SharedStretches pass(count, [&](int32_t s) { runs[static_cast<size_t>(s)].fetch_add(1); });
      std::atomic<int32_t> lasts{0};
      RunOnTeam(threads, [&] {
        if (pass.Help()) lasts.fetch_add(1);
        pass.Wait();
      });
      for (int32_t s = 0; s < count; ++s) {
        EXPECT_EQ(runs[static_cast<size_t>(s)].load(), 1) << count << ": " << s << " on " << threads;
      }
      // The one thread that finished the last stretch learns it.
      EXPECT_EQ(lasts.load(), count > 0 ? 1 : 0) << count << " on " << threads;
    }
  }
}

TEST(RunOnTeam, RunsTheWorkOnEveryThreadAndReturnsAfterAll) {
  for (int32_t threads : {0, 1, 4}) {
    std::atomic<int32_t> runs{0};
    std::atomic<int32_t> ended{0};
    const int32_t ran = RunOnTeam(threads, [&] {
      runs.fetch_add(1);
      ended.fetch_add(1);
    });
    EXPECT_EQ(ran, std::max(threads, 1));
    EXPECT_EQ(runs.load(), ran);
    EXPECT_EQ(ended.load(), ran);  // every helper joined before the return
  }
}

}  // namespace
}  // namespace qpz::stretch
