/*
 * Holds the list of subcommands and the helpers they share for messages and file checks. Registrar
 * objects append copies of their commands to one list, which Commands() gives out read-only.
 * UsageError and Failure return the exit status they stand for, so a command can print and leave
 * in one return statement.
 */
#include "command.h"

#include <cstdio>
#include <filesystem>
#include <set>

namespace qpz::tool {
namespace {
// A function-local static is built on first use. Registrars in different source files run in no
// fixed order, so a namespace-scope vector could be used before its constructor ran.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

const std::vector<Command>& Commands() { return Registry(); }

CommandRegistrar::CommandRegistrar(const Command& command) { Registry().push_back(command); }

bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") return true;
  }
  return false;
}

int UsageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "qpz %s: %s\nTry 'qpz %s --help'.\n", command.name, message.c_str(), command.name);
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "qpz: %s\n", message.c_str());
  return kExitFailed;
}

namespace {
bool gQuiet = false;
}  // namespace

void SetQuiet(bool quiet) { gQuiet = quiet; }

void Note(const std::string& line) {
  static std::set<std::string> printed;
  // While quiet, the line is not recorded as printed either, because the test stops before the
  // insert.
  if (gQuiet || !printed.insert(line).second) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool IsSameFile(const std::string& input, const std::string& output) {
  std::error_code ec;
  // With `ec` given, a failed lookup returns false instead of throwing, so an output that does not
  // exist yet counts as a different file.
  return std::filesystem::equivalent(input, output, ec);
}

int OutputIsInput(const std::string& output) {
  return Failure("'" + output + "' is the input; choose another output file");
}

}  // namespace qpz::tool
