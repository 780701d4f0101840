// qpz: renders, plays, converts and inspects sample files and songs with the
// qpz32d5 engine.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "command.h"
#include "os_calls.h"
#include "output_file.h"
#include "qpz32d5.h"

#ifndef QPZ_VERSION
// Used when the build does not define the version; a definition must be a string literal, since it
// is printed with %s.
#define QPZ_VERSION "0"
#endif

using qpz::tool::Command;
using qpz::tool::Commands;

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the command is missing.
void PrintOverview(std::FILE* out) {
  std::fprintf(out,
               "Usage: qpz COMMAND [ARGS...] [-q]\n"
               "       qpz --help | --version\n\n"
               "The command-line host of the qpz32d5 audio engine.\n\nCommands:\n");
  // Sorted as a copy, because Commands() is read-only and its order follows static initialisation,
  // which is not fixed between source files.
  std::vector<Command> sorted = Commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const Command& c : sorted) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out, "\nRun 'qpz COMMAND --help' for the options of a command; -q (--quiet) with any\n"
                   "command silences its notes (conversions, cached copies).\n");
}

}  // namespace

int main(int argc, char** argv) {
  qpz::tool::SetStdoutBinary();
  std::vector<std::string> args(argv + 1, argv + argc);
  // -q anywhere silences the notes of every command.
  const auto quiet = [](const std::string& a) { return a == "-q" || a == "--quiet"; };
  // Read before the erase below, which takes the flag out so that no command meets it as an
  // unknown option.
  qpz::tool::SetQuiet(std::any_of(args.begin(), args.end(), quiet));
  args.erase(std::remove_if(args.begin(), args.end(), quiet), args.end());
  if (args.empty()) {
    PrintOverview(stderr);
    return qpz::tool::kExitUsage;
  }
  // A copy, because the erase on the next line would leave a reference into the vector invalid.
  const std::string first = args.front();
  args.erase(args.begin());
  if (first == "-h" || first == "--help" || first == "help") {
    PrintOverview(stdout);
    return qpz::tool::kExitOk;
  }
  if (first == "-V" || first == "--version") {
    // The cast matches %X, which expects an unsigned value; the number is padded to eight hex
    // digits.
    std::printf("qpz %s (engine library number 0x%08X)\n", QPZ_VERSION, static_cast<unsigned>(ANummer()));
    return qpz::tool::kExitOk;
  }
  for (const Command& c : Commands()) {
    if (first != c.name) continue;
    // Tested before the command runs, so --help works even next to arguments the command would
    // refuse.
    if (qpz::tool::WantsHelp(args)) {
      std::fputs(c.usage, stdout);
      return qpz::tool::kExitOk;
    }
    // No input ends the program with an uncaught exception: whatever a
    // command lets through is reported as a failure of that command.
    try {
      // The bad_alloc handler must stand before the one for std::exception, its base class, or it
      // would never be reached. Interrupted has its own handler because it ends with a status of
      // its own, not kExitFailed.
      return c.run(args);
    } catch (const qpz::tool::Interrupted& stop) {
      std::fprintf(stderr, "qpz: %s\n", stop.message.c_str());
      return qpz::tool::kExitInterrupted;
    } catch (const std::bad_alloc&) {
      return qpz::tool::Failure("not enough memory");
    } catch (const std::exception& e) {
      return qpz::tool::Failure(e.what());
    } catch (...) {
      // Reached by thrown objects that do not derive from std::exception and so carry no message
      // to print.
      return qpz::tool::Failure("stopped by an unexpected error");
    }
  }
  // Only an unmatched name gets here: once a name matches, every path in the loop returns.
  std::fprintf(stderr, "qpz: unknown command '%s'\nTry 'qpz --help'.\n", first.c_str());
  return qpz::tool::kExitUsage;
}
