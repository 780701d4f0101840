// The threads of the stretcher's analysis: the caller and a few helper
// threads, started for one analysis and joined before it ends. What they
// share:
// - passes over independent stretches of the input (the period signal, the
//   envelopes), which any thread takes stretch by stretch;
// - the period tracker. It is one chain, each period starting where the one
//   before ends, so it cannot be cut into pieces. Instead the input is cut
//   into regions and a chain runs from the start of each, the first one
//   from the input's start as the plain tracker does, the others
//   speculatively. Where a chain reaches a start at which the chain of a
//   later region searched with the same window and smallest lag, the two
//   are the same from there on (a search depends on nothing else): the
//   chain ends and hands the rest over to the later one. The period list is
//   the first chain's entries up to its handover, the next one's from there
//   to its own handover, and so on; where the chains never meet, it is
//   computed on from where they end.
// Every result therefore equals the one-thread result.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/sync.h"
#include "stretch/stretch_core.h"

namespace qpz::stretch {

// A pass split into `count` stretches that any thread may run, each once.
class SharedStretches {
 public:
  SharedStretches(int32_t count, std::function<void(int32_t)> run) : count_(count), run_(std::move(run)) {}
  // Runs stretches until none is left to take. True for the one call that
  // finished the pass's last stretch.
  bool Help();
  // Helps, then waits until the stretches other threads took are done.
  void Finish();
  // Waits, without helping, until every stretch is done.
  void Wait() const;

 private:
  const int32_t count_;
  const std::function<void(int32_t)> run_;
  std::atomic<int32_t> next_{0};
  std::atomic<int32_t> finished_{0};
};

// The period chains of one input, run by any threads, one chain at a time
// each, and put together by the caller once every thread is done.
class PeriodChains {
 public:
  // `chains` regions of the input (at least one) over its period signal x.
  PeriodChains(const StretchCore& core, const float* x, int32_t chains);
  ~PeriodChains();
  PeriodChains(const PeriodChains&) = delete;
  PeriodChains& operator=(const PeriodChains&) = delete;

  // Runs the first chain that no thread has taken yet; false when all were
  // taken. With a chain per thread all run at once, and the thread that
  // comes last gets the last region's chain, which has no later one to meet
  // and ends at the input's end.
  bool RunNext();
  // Runs chain `index`, which no other call runs (for an order of one's own).
  void RunChain(int32_t index);
  // The whole period list, equal to BuildPeriods'. Only once no thread runs
  // a chain any more; chains never run are computed here.
  std::vector<int16_t> Assemble();

  int32_t chains() const { return static_cast<int32_t>(chains_.size()); }
  // Entries of the last Assemble that came from chains after the first.
  int32_t taken() const { return taken_; }

 private:
  class Chain;

  const StretchCore& core_;
  const float* const x_;
  std::vector<std::unique_ptr<Chain>> chains_;
  std::atomic<int32_t> next_{0};
  int32_t taken_ = 0;
};

// A helper thread of one analysis; its work is a function that must not
// throw. Join waits for it, however long it takes: its work uses memory of
// the analysis.
class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread() { Join(); }
  // False when no thread could be started (the work then does not run).
  bool Start(std::function<void()> work);
  void Join();

 private:
  static uint32_t Entry(void* self);
  plat::Thread thread_;
  std::function<void()> work_;
  bool running_ = false;
};

// Runs `work` (which must not throw) on the caller and on up to
// `threads` - 1 helper threads started for the call, and returns once every
// one has returned: the number of threads that ran it.
int32_t RunOnTeam(int32_t threads, const std::function<void()>& work);

}  // namespace qpz::stretch
