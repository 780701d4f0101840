// The tests' one door to processes and to the system: running the qpz tool
// and other programs, what the test process holds, its environment, host file
// handles. Every POSIX call of the tests is in tool_run.cpp, so a Windows
// build of the tests has this one file to port.
#pragma once
#include <cstdint>
#include <string>

namespace qpz::test {

struct ToolRun {
  int status;       // exit status, -1 when it did not start or did not exit normally
  std::string err;  // stderr (empty from RunCommand: its command line says where stderr goes)
  std::string out;  // stdout
};

// Runs "PREFIX qpz ARGS" in the folder `dir` (a TempDir, which also keeps the
// captured stderr and is the run's TMPDIR). A prefix sets the environment or
// wraps the run in another command ("QPZ_AUDIO=null ", "timeout 10 "). Stdin
// is empty.
ToolRun RunQpz(const std::string& args, const std::string& dir, const std::string& prefix = "");

// Runs a shell command line and captures its stdout.
ToolRun RunCommand(const std::string& command);

// Whether the shell finds a program of that name.
bool HaveCommand(const std::string& name);

int ThreadCount();      // threads of the test process
int OpenDescriptors();  // open file descriptors of the test process
int ProcessId();
bool IsSuperUser();     // reads every file whatever its permissions

int UserId();           // the effective user of the test process
// Gives the file or folder to another user (only the super-user can).
bool SetOwner(const std::string& path, int user);
// Loads a shared library of its own (nullptr when it cannot), looks up an
// export, unloads it.
void* OpenLibrary(const std::string& path);
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);
// Mounts a file system of `bytes` bytes at the folder, seen by this process
// only (a private mount namespace): a full disk for a test. False when the
// system does not allow it (not the super-user, no namespaces).
bool MountSmallDisk(const std::string& folder, int64_t bytes);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace qpz::test
