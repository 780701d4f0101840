// What the test process holds: threads and open file descriptors.
#pragma once

namespace qpz::test {

int ThreadCount();      // entries of /proc/self/task
int OpenDescriptors();  // entries of /proc/self/fd

}  // namespace qpz::test
