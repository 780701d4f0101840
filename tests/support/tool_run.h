// Runs the qpz tool as a person would, capturing its exit status and stderr.
#pragma once
#include <string>

namespace qpz::test {

struct ToolRun {
  int status;
  std::string err;
};

// Runs "qpz ARGS" with stdout discarded; `dir` holds the captured stderr.
ToolRun RunQpz(const std::string& args, const std::string& dir);

}  // namespace qpz::test
