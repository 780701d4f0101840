#include "stretch/analysis_team.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>

namespace qpz::stretch {
namespace {

// Every list entry but the last covers at least the smallest lag.
constexpr int32_t kShortestEntry = 46;
// The previous period every chain starts with, as the plain tracker does.
constexpr int32_t kFirstPrevious = 400;

}  // namespace

bool SharedStretches::Help() {
  bool last = false;
  for (int32_t s; (s = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) {
    run_(s);
    last = finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_;
  }
  return last;
}

void SharedStretches::Finish() {
  Help();
  Wait();
}

void SharedStretches::Wait() const {
  while (finished_.load(std::memory_order_acquire) < count_) std::this_thread::yield();
}

// One chain: its steps, in blocks that its thread allocates as it grows (a
// block never moves while other threads read it), and how it ended.
class PeriodChains::Chain {
 public:
  struct Step {
    int32_t at;        // start of the search
    int32_t previous;  // previous period it searched with
    int32_t period;    // the list entry it gave
  };
  enum State : int32_t { kRunning, kHanded, kEnded };

  Chain(int32_t start, int32_t inputSamples) : start_(start) {
    capacity_ = std::max(inputSamples - start, 0) / kShortestEntry + 1;
    blocks_.resize(static_cast<size_t>(capacity_ / kBlockSteps + 1));
  }

  const Step& At(int32_t k) const { return blocks_[static_cast<size_t>(k / kBlockSteps)][k % kBlockSteps]; }
  // False when no memory is left for the step (the chain then ends).
  bool Add(const Step& step) {
    auto& block = blocks_[static_cast<size_t>(count_ / kBlockSteps)];
    if (block == nullptr) block.reset(new (std::nothrow) Step[kBlockSteps]);
    if (block == nullptr) return false;
    block[count_ % kBlockSteps] = step;
    published_.store(++count_, std::memory_order_release);
    return true;
  }
  void HandOver(int32_t target, int32_t step, int32_t at) {
    handTarget_ = target;
    handStep_ = step;
    handAt_ = at;
    state_.store(kHanded, std::memory_order_release);
  }
  void End() { state_.store(kEnded, std::memory_order_release); }

  const int32_t start_;
  int32_t capacity_ = 0;
  // Written by the chain's thread before its state says kHanded.
  int32_t handTarget_ = -1;  // the chain that takes over
  int32_t handStep_ = 0;     // its step where it does
  int32_t handAt_ = 0;       // the input position there
  std::atomic<int32_t> published_{0};
  std::atomic<int32_t> state_{kRunning};

 private:
  static constexpr int32_t kBlockSteps = 4096;
  std::vector<std::unique_ptr<Step[]>> blocks_;
  int32_t count_ = 0;
};

PeriodChains::PeriodChains(const StretchCore& core, const float* x, int32_t chains) : core_(core), x_(x) {
  const int64_t n = core.inputSamples();
  chains = std::max(chains, 1);
  chains_.reserve(static_cast<size_t>(chains));
  for (int32_t c = 0; c < chains; ++c) {
    chains_.push_back(std::make_unique<Chain>(static_cast<int32_t>(n * c / chains), core.inputSamples()));
  }
}

PeriodChains::~PeriodChains() = default;

bool PeriodChains::RunNext() {
  const int32_t index = next_.fetch_add(1, std::memory_order_relaxed);
  if (index >= chains()) return false;
  RunChain(index);
  return true;
}

void PeriodChains::RunChain(int32_t index) {
  Chain& chain = *chains_[static_cast<size_t>(index)];
  const int32_t n = core_.inputSamples();
  int32_t i = chain.start_;
  int32_t previous = kFirstPrevious;
  // For every later chain, its first step not behind i. Chains rarely land
  // on the same start, so this one looks at every later chain that has
  // started behind it: the more paths it can meet, the sooner it meets one.
  std::vector<int32_t> next(chains_.size(), 0);
  for (int32_t count = 0; i < n && count < chain.capacity_; ++count) {
    for (int32_t c = index + 1; c < chains() && chains_[static_cast<size_t>(c)]->start_ <= i; ++c) {
      const Chain& t = *chains_[static_cast<size_t>(c)];
      // Past where a chain handed over, its path is the one it handed over
      // to, which is looked at itself.
      if (t.state_.load(std::memory_order_acquire) == Chain::kHanded && i >= t.handAt_) continue;
      const int32_t steps = t.published_.load(std::memory_order_acquire);
      int32_t& k = next[static_cast<size_t>(c)];
      while (k < steps && t.At(k).at < i) ++k;
      // From here on both chains search alike: a period found with the same
      // window and smallest lag is the same, and so is the next start. Where
      // the entry is negative the previous periods stay apart, but their
      // searches stay alike.
      if (k < steps && t.At(k).at == i && StretchCore::SameSearch(t.At(k).previous, previous)) {
        chain.HandOver(c, k, i);
        return;
      }
    }
    const int32_t p = core_.NextPeriod(previous, i, x_);
    // Without memory the chain ends here; the list is computed on from it.
    if (!chain.Add({i, previous, p})) break;
    i += std::abs(p);
    if (p > 0) previous = p;
  }
  chain.End();
}

std::vector<int16_t> PeriodChains::Assemble() {
  const int32_t n = core_.inputSamples();
  std::vector<int16_t> periods;
  periods.reserve(static_cast<size_t>(n / 100 + 1));
  int32_t i = 0;
  int32_t previous = kFirstPrevious;
  taken_ = 0;
  auto add = [&](int32_t p) {
    periods.push_back(static_cast<int16_t>(p));
    i += std::abs(p);
    if (p > 0) previous = p;
  };
  for (int32_t c = 0, k = 0;;) {
    const Chain& chain = *chains_[static_cast<size_t>(c)];
    const int32_t steps = chain.published_.load(std::memory_order_acquire);
    if (c > 0) taken_ += std::max(steps - k, 0);
    for (; k < steps; ++k) add(chain.At(k).period);
    if (chain.state_.load(std::memory_order_acquire) != Chain::kHanded) break;
    k = chain.handStep_;
    c = chain.handTarget_;
  }
  // A chain that ended early (no memory) or never ran.
  while (i < n) add(core_.NextPeriod(previous, i, x_));
  return periods;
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

int32_t RunOnTeam(int32_t threads, const std::function<void()>& work) {
  std::vector<HelperThread> helpers(static_cast<size_t>(std::max(threads - 1, 0)));
  int32_t started = 1;
  for (HelperThread& h : helpers) {
    if (!h.Start(work)) break;
    ++started;
  }
  work();
  for (HelperThread& h : helpers) h.Join();
  return started;
}

}  // namespace qpz::stretch
