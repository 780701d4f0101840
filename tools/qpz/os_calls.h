// The few calls of the tool that differ between POSIX and Windows: terminal
// detection, the binary standard output, the process number, the
// environment the engine reads, the loading of shared libraries and the wait
// for a file's next write. os_calls_posix.cpp and os_calls_win32.cpp
// define them; the build takes the one of its target.
#pragma once
#include <cstdint>
#include <string>

namespace qpz::tool {

bool StderrIsTerminal();
// Windows translates "\n" on a text-mode stream: results on stdout (a WAV,
// the help) must leave byte for byte as on POSIX.
void SetStdoutBinary();
long ProcessId();
// Sets an environment variable, keeping an existing value unless `replace`.
void SetEnvironment(const char* name, const std::string& value, bool replace);
// Makes `folder` the temporary folder the engine of this process uses, in
// place of the user's shared ones.
void SetEngineTempFolder(const std::string& folder);

// Loads the shared library `name` (searched for as the system does), or
// returns nullptr with the system's reason in `reason`.
void* OpenSharedLibrary(const std::string& name, std::string& reason);
// The address of the function `name` of a loaded library, or nullptr.
void* SharedLibrarySymbol(void* library, const char* name);

// Waits for writes to one file: Wait returns once the file was written to
// since the last Wait (or since the watch began), or after `ms`
// milliseconds. Where the system cannot tell (or the file cannot be
// watched), Wait sleeps `ms` milliseconds.
class FileWriteWatch {
 public:
  explicit FileWriteWatch(const std::string& path);
  ~FileWriteWatch();
  FileWriteWatch(const FileWriteWatch&) = delete;
  FileWriteWatch& operator=(const FileWriteWatch&) = delete;
  void Wait(int32_t ms);

 private:
  intptr_t handle_ = -1;
};

}  // namespace qpz::tool
