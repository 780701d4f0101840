/*
 * Counts the entries of a /proc/self folder, skipping names that start with a dot; an unopened
 * folder gives 0.
 */
#include "support/process_probe.h"

#include <dirent.h>

namespace qpz::test {
namespace {
int Entries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}
}  // namespace

int ThreadCount() { return Entries("/proc/self/task"); }
int OpenDescriptors() { return Entries("/proc/self/fd"); }

}  // namespace qpz::test
