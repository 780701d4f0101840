// Files a command writes: made under a temporary name beside the output and
// renamed over it only when complete, so that an interrupted or failed command
// leaves either no output or the earlier one, never a partial file.
#pragma once
#include <cstddef>
#include <string>

namespace qpz::tool {

// The reason of a failed open or create, from errno, in the words of the
// messages ("permission denied", "no such folder"). `creating` tells a
// missing folder of a new file from a missing input file.
std::string ErrnoReason(int err, bool creating);

// Ctrl-C (SIGINT), SIGTERM and SIGHUP during a command that writes a file.
// It is thrown as this type, deliberately not a std::exception, so that the
// commands' error handlers let it pass to main, which prints it and exits with
// kExitInterrupted.
struct Interrupted {
  std::string message;
};

// The characters a temporary name adds to the target's (".NAME.xxxxxx.part").
constexpr size_t kTempNameExtra = 13;

class OutputFile {
 public:
  // Creates an empty temporary file in the folder of `target`, with the
  // permissions a new file gets. Throws std::runtime_error "TARGET: cannot
  // create it: REASON" when the folder does not take new files.
  explicit OutputFile(const std::string& target);
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& target() const { return target_; }
  const std::string& temp() const { return temp_; }
  // Renames the temporary file over the target. Throws std::runtime_error.
  void Commit();
  // When a stop was requested: removes the temporary file and throws
  // Interrupted, whose message says what became of the target.
  void StopIfRequested();

 private:
  std::string target_;
  std::string temp_;
  bool committed_ = false;
  bool hadTarget_ = false;
};

}  // namespace qpz::tool
