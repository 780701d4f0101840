#include "support/tool_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/wav_fixture.h"

namespace qpz::test {

ToolRun RunQpz(const std::string& args, const std::string& dir, const std::string& prefix) {
  const std::string outFile = dir + "stdout.txt", errFile = dir + "stderr.txt";
  const std::string command = "cd '" + dir + "' && " + prefix + " " + QPZ_TOOL_PATH + " " + args + " > " + outFile +
                              " 2> " + errFile + " < /dev/null";
  const int raw = std::system(command.c_str());
  const std::vector<uint8_t> err = ReadBytes(errFile), out = ReadBytes(outFile);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end()),
          std::string(out.begin(), out.end())};
}

}  // namespace qpz::test
