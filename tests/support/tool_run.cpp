#include "support/tool_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/wav_fixture.h"

namespace qpz::test {

ToolRun RunQpz(const std::string& args, const std::string& dir) {
  const std::string errFile = dir + "stderr.txt";
  const std::string command = std::string(QPZ_TOOL_PATH) + " " + args + " > /dev/null 2> " + errFile;
  const int raw = std::system(command.c_str());
  const std::vector<uint8_t> err = ReadBytes(errFile);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end())};
}

}  // namespace qpz::test
