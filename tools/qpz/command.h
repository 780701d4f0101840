// Subcommands of qpz register themselves here, one file each.
#pragma once
#include <string>
#include <vector>

namespace qpz::tool {

// Exit statuses of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;
// Stopped by Ctrl-C (SIGINT) or SIGTERM; nothing was written.
constexpr int kExitInterrupted = 130;

struct Command {
  const char* name;
  const char* summary;  // one line for the overview
  const char* usage;    // the full --help text
  int (*run)(const std::vector<std::string>& args);  // arguments after the name
};

const std::vector<Command>& Commands();

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command);
};

// True when args hold -h or --help; the caller then prints usage.
bool WantsHelp(const std::vector<std::string>& args);
// Prints "qpz NAME: message" and a hint to --help on stderr; returns kExitUsage.
int UsageError(const Command& command, const std::string& message);
// Prints "qpz: message" on stderr; returns kExitFailed.
int Failure(const std::string& message);
// Prints the note `line` ("qpz: ...") on stderr unless -q asked for quiet;
// a note that was printed already is not printed again.
void Note(const std::string& line);
void SetQuiet(bool quiet);
// True when `output` names the existing file `input` (by any path), which a
// command must not write over.
bool IsSameFile(const std::string& input, const std::string& output);
// The Failure for that case.
int OutputIsInput(const std::string& output);

}  // namespace qpz::tool
