// qpz wave: the waveform overview the engine gives a host for drawing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "qpz32d5.h"
#include "sample_file.h"

namespace qpz::tool {
namespace {

// Declared ahead of its body because kWave stores its address, while the body in turn passes kWave
// to UsageError.
int RunWave(const std::vector<std::string>& args);

constexpr int32_t kDefaultColumns = 64;
constexpr int32_t kMaxColumns = 1000000;

const Command kWave = {
    "wave", "print the smallest and largest sample of each column of a sample file",
    "Usage: qpz wave FILE [--columns N]\n"
    "\n"
    "Divides the 16-bit sample data of FILE into N equal columns (default 64)\n"
    "and prints one line per column: its number, its smallest and its largest\n"
    "sample, as the engine's waveform overview gives them to a host that draws\n"
    "the wave. The overview takes everything after the first 90 bytes as 16-bit\n"
    "samples and does not tell stereo channels apart. A column that holds no\n"
    "sample (a file of fewer than 2 x N data bytes) prints 32760 -32760.\n"
    "\n"
    "Options:\n"
    "  --columns N  number of columns, 1 to 1000000\n"
    "  -h, --help   show this help\n"
    "\n"
    "Exit status: 0 printed, 1 usage error, 2 FILE cannot be opened.\n",
    RunWave};
// Constructing this object is what adds kWave to the command list; it happens during static
// initialisation, before main searches the list.
const CommandRegistrar kRegister(kWave);

// Takes the whole text or nothing: "64" gives 64, while "64x" fails because `end` stops at the x.
// `columns` is written only on success, so a caller's default survives a bad value.
bool ParseColumns(const std::string& text, int32_t& columns) {
  if (text.empty()) return false;
  // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
  // make a good number fail.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The range is tested while the value is still a long, so the cast to int32_t below cannot lose
  // anything.
  if (errno != 0 || *end != '\0' || v < 1 || v > kMaxColumns) return false;
  columns = static_cast<int32_t>(v);
  return true;
}

int RunWave(const std::vector<std::string>& args) {
  std::string file;
  int32_t columns = kDefaultColumns;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Both spellings are taken: "--columns 8" reads the next argument and steps over it,
    // "--columns=8" reads what follows the ten characters of "--columns=".
    if (a == "--columns" || a.rfind("--columns=", 0) == 0) {
      std::string value;
      if (a == "--columns") {
        if (i + 1 >= args.size()) return UsageError(kWave, "--columns needs a number");
        value = args[++i];
      } else {
        value = a.substr(10);
      }
      if (!ParseColumns(value, columns)) return UsageError(kWave, "--columns takes a number from 1 to 1000000");
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" does not come here, since its size is 1; it is taken as the file name.
      return UsageError(kWave, "unknown option '" + a + "'");
    } else if (file.empty()) {
      file = a;
    } else {
      return UsageError(kWave, "expected one FILE");
    }
  }
  if (file.empty()) return UsageError(kWave, "expected FILE");
  // Two entries per column, the smallest at 2 * i and the largest at 2 * i + 1, so 64 columns need
  // 128 values.
  std::vector<int16_t> result(static_cast<size_t>(2) * static_cast<size_t>(columns));
  if (AWelle(file.c_str(), columns, result.data()) != 0)
    return Failure("cannot read '" + file + "': " + ReadFailure(file));
  for (int32_t i = 0; i < columns; ++i) std::printf("%d %d %d\n", i, result[2 * i], result[2 * i + 1]);
  return kExitOk;
}

}  // namespace
}  // namespace qpz::tool
