// Runs the qpz tool as a person would, capturing its exit status, stderr and
// stdout.
#pragma once
#include <string>

namespace qpz::test {

struct ToolRun {
  int status;       // exit status, -1 when it did not exit normally
  std::string err;  // stderr
  std::string out;  // stdout
};

// Runs "PREFIX qpz ARGS" in the folder `dir` (a TempDir, which also keeps the
// captured streams). A prefix sets the environment or wraps the run in
// another command ("QPZ_AUDIO=null ", "timeout 10 ").
ToolRun RunQpz(const std::string& args, const std::string& dir, const std::string& prefix = "");

}  // namespace qpz::test
