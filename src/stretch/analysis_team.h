// The threads of the stretcher's analysis: the caller and one helper thread,
// started for one analysis and joined before it ends. What they share:
// - passes over independent stretches of the input (the period signal, the
//   envelopes), which any thread takes stretch by stretch;
// - the period tracker. It is one chain, each period starting where the one
//   before ends, so it cannot be cut into pieces. The helper runs a second,
//   speculative chain from the middle of the input while the caller runs the
//   chain from the start. Where the caller's chain reaches a start at which
//   the speculative chain searched with the same window and smallest lag,
//   the two chains are the same from there on (a search depends on nothing
//   else), and the caller takes the rest from the speculative one. Where the
//   chains never meet, the caller computes every period itself.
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
  // Runs stretches until none is left to take.
  void Help();
  // Helps, then waits until the stretches other threads took are done.
  void Finish();

 private:
  const int32_t count_;
  const std::function<void(int32_t)> run_;
  std::atomic<int32_t> next_{0};
  std::atomic<int32_t> finished_{0};
};

// A period chain started at `start` with the tracker's first previous period,
// run by the helper and read by the caller while it grows.
class SpeculativeChain {
 public:
  SpeculativeChain(const StretchCore& core, const float* x, int32_t start);
  // The helper's part: the chain to the end of the input, or until Stop.
  void Run();
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  // Waits until Run has returned (after Track, which stops it, that is soon).
  void WaitEnded() const;
  // The caller's part: the whole period list, equal to BuildPeriods'.
  // `whileWaiting` runs when the caller first has to wait for the
  // speculative chain, if it ever does.
  std::vector<int16_t> Track(const std::function<void()>& whileWaiting);

  // Entries the caller took from the speculative chain.
  int32_t taken() const { return taken_; }

 private:
  struct Step {
    int32_t at;        // start of the search
    int32_t previous;  // previous period it searched with
    int32_t period;    // the list entry it gave
  };

  const StretchCore& core_;
  const float* const x_;
  const int32_t start_;
  // The steps, in blocks that the helper allocates as the chain grows (a
  // block never moves while the caller reads it); room for a block pointer
  // for the longest possible chain.
  static constexpr int32_t kBlockSteps = 4096;
  const Step& At(int32_t k) const { return blocks_[static_cast<size_t>(k / kBlockSteps)][k % kBlockSteps]; }
  std::vector<std::unique_ptr<Step[]>> blocks_;
  int32_t capacity_ = 0;
  std::atomic<int32_t> count_{0};
  std::atomic<bool> done_{false};
  std::atomic<bool> stop_{false};
  int32_t taken_ = 0;
};

// The helper thread of one analysis; its work is a function that must not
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

}  // namespace qpz::stretch
