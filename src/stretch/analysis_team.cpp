#include "stretch/analysis_team.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>

namespace qpz::stretch {
namespace {

// Every list entry but the last covers at least the smallest lag.
constexpr int32_t kShortestEntry = 46;

void Nap() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

}  // namespace

void SharedStretches::Help() {
  for (int32_t s; (s = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) {
    run_(s);
    finished_.fetch_add(1, std::memory_order_release);
  }
}

void SharedStretches::Finish() {
  Help();
  while (finished_.load(std::memory_order_acquire) < count_) std::this_thread::yield();
}

SpeculativeChain::SpeculativeChain(const StretchCore& core, const float* x, int32_t start)
    : core_(core), x_(x), start_(start) {
  const int32_t left = std::max(core.inputSamples() - start, 0);
  capacity_ = left / kShortestEntry + 1;
  blocks_.resize(static_cast<size_t>(capacity_ / kBlockSteps + 1));
}

void SpeculativeChain::Run() {
  const int32_t n = core_.inputSamples();
  int32_t i = start_;
  int32_t previous = 400;
  int32_t count = 0;
  while (i < n && count < capacity_ && !stop_.load(std::memory_order_relaxed)) {
    auto& block = blocks_[static_cast<size_t>(count / kBlockSteps)];
    if (block == nullptr) {
      // Without memory the chain ends here; the caller computes the rest.
      block.reset(new (std::nothrow) Step[kBlockSteps]);
      if (block == nullptr) break;
    }
    const int32_t p = core_.NextPeriod(previous, i, x_);
    block[count % kBlockSteps] = {i, previous, p};
    count_.store(++count, std::memory_order_release);
    i += std::abs(p);
    if (p > 0) previous = p;
  }
  done_.store(true, std::memory_order_release);
}

std::vector<int16_t> SpeculativeChain::Track(const std::function<void()>& whileWaiting) {
  const int32_t n = core_.inputSamples();
  std::vector<int16_t> periods;
  periods.reserve(static_cast<size_t>(n / 100 + 1));
  int32_t i = 0;
  int32_t previous = 400;
  int32_t k = 0;  // the first speculative step not behind i
  bool met = false;
  bool waited = false;
  while (i < n) {
    const int32_t count = count_.load(std::memory_order_acquire);
    if (!met && i >= start_) {
      while (k < count && At(k).at < i) ++k;
      // From here on both chains search alike: a period found with the same
      // window and smallest lag is the same, and so is the next start. Where
      // the entry is negative the previous periods stay apart, but their
      // searches stay alike.
      met = k < count && At(k).at == i && StretchCore::SameSearch(At(k).previous, previous);
    }
    int32_t p;
    if (met && k < count) {
      p = At(k++).period;
      ++taken_;
    } else if (met && !done_.load(std::memory_order_acquire)) {
      if (!waited) whileWaiting();
      waited = true;
      Nap();
      continue;
    } else {
      // Not met, or the speculative chain ended before the input did.
      met = false;
      p = core_.NextPeriod(previous, i, x_);
    }
    periods.push_back(static_cast<int16_t>(p));
    i += std::abs(p);
    if (p > 0) previous = p;
  }
  Stop();
  return periods;
}

void SpeculativeChain::WaitEnded() const {
  while (!done_.load(std::memory_order_acquire)) Nap();
}

bool HelperThread::Start(std::function<void()> work) {
  if (running_) return false;
  work_ = std::move(work);
  running_ = thread_.Start(&HelperThread::Entry, this);
  return running_;
}

uint32_t HelperThread::Entry(void* self) {
  static_cast<HelperThread*>(self)->work_();
  return 0;
}

void HelperThread::Join() {
  if (!running_) return;
  while (!thread_.Join(std::numeric_limits<int32_t>::max())) {
  }
  running_ = false;
}

}  // namespace qpz::stretch
