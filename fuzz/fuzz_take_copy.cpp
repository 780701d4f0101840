// Fuzzes the copy of a take into the final file: the offset alignment, the
// silence in front and the rate conversion, over fuzzed takes, offsets,
// frequencies, shared fractions and outputs that stop taking bytes. Every
// copy must stay inside the take, write whole samples, and give no more
// samples than the step allows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "record/take_copy.h"

namespace {

int32_t Field(const uint8_t* data) {
  uint32_t v = 0;
  std::memcpy(&v, data, 4);
  return static_cast<int32_t>(v);
}

class LimitedOutput : public qpz::TakeOutput {
 public:
  explicit LimitedOutput(int64_t limit) : limit_(limit) {}
  int32_t Write(const void* data, int32_t bytes) override {
    if (bytes <= 0 || data == nullptr) std::abort();
    const int64_t room = limit_ - taken_;
    const int32_t n = static_cast<int32_t>(room < bytes ? (room > 0 ? room : 0) : bytes);
    // Reads every byte handed over, so that a read outside the work buffer
    // shows.
    const auto* b = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < bytes; ++i) sum_ += b[i];
    taken_ += n;
    return n;
  }
  int64_t taken() const { return taken_; }

 private:
  int64_t limit_;
  int64_t taken_ = 0;
  uint32_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  const int32_t recordOffset = Field(data);
  const int32_t frequency = Field(data + 4);
  int32_t fraction = Field(data + 8);
  const int64_t limit = static_cast<uint32_t>(Field(data + 12)) % 400000;
  // The take file: a 44-byte header, then the samples.
  const std::vector<uint8_t> take(data + 16, data + size);

  const int32_t aligned = qpz::AlignedOffset(recordOffset, frequency);
  if (aligned % 8 != 0 || aligned > 725624 || aligned < -725624) std::abort();
  LimitedOutput out(limit);
  int64_t written = 0;
  int64_t skip = 44;
  if (aligned > 0) {
    if (!qpz::WriteSilence(aligned, out, &written) && written == aligned) std::abort();
  } else {
    skip = 44 - static_cast<int64_t>(aligned);
  }
  const int64_t n = static_cast<int64_t>(take.size()) - skip;
  if (n > 0) {
    std::vector<uint8_t> work(qpz::kTakeWorkBytes);
    const int64_t before = written;
    const bool complete =
        qpz::ConvertTake(take.data() + skip, static_cast<int32_t>(n), frequency, &fraction, work.data(), out, &written);
    const int64_t produced = written - before;
    if (produced % 2 != 0 && complete) std::abort();
    const int32_t step = qpz::ConversionStep(frequency);
    if (step < 56174 || step > 74898) std::abort();
    // At most one output per step of the source, plus the first.
    const int64_t most = (n / 2) * 65536 / step + 2;
    if (produced / 2 > most) std::abort();
    if (n < 16 && produced != 0) std::abort();
  }
  if (written != out.taken()) std::abort();
  return 0;
}
