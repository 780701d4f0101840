// The guarded copy over the backend's GuardedRun.
#include "platform/guarded_copy.h"

#include <cstdint>
#include <cstring>

namespace qpz::plat {
namespace {

struct CopyJob {
  char* dst;
  const char* src;
  size_t bytes;
  volatile size_t done;
};

// Copies piece by piece, each ending at a page boundary of the source, so
// that a fault (which comes at such a boundary: a no-access page, the end of
// a shrunk file) loses nothing of what was readable.
void CopyPieces(void* p) {
  auto* job = static_cast<CopyJob*>(p);
  constexpr size_t kPage = 4096;
  while (job->done < job->bytes) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(job->src + job->done);
    size_t n = kPage - static_cast<size_t>(at % kPage);
    if (n > job->bytes - job->done) n = job->bytes - job->done;
    std::memcpy(job->dst + job->done, job->src + job->done, n);
    job->done = job->done + n;
  }
}

}  // namespace

size_t GuardedCopy(void* dst, const void* src, size_t bytes) {
  if (bytes == 0 || dst == nullptr || src == nullptr) return 0;
  CopyJob job{static_cast<char*>(dst), static_cast<const char*>(src), bytes, 0};
  GuardedRun(CopyPieces, &job);
  return job.done;
}

}  // namespace qpz::plat
