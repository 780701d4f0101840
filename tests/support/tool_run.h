// The tests' one door to processes and to the system: running the qpz tool
// and other programs, what the test process holds, its environment, host file
// handles. Every system call of the tests is in tool_run.cpp (POSIX) or
// tool_run_win32.cpp (Windows, run under Wine); the build picks one.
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
// captured stderr and is the run's temporary folder). A prefix sets the
// environment or wraps the run in another command ("QPZ_AUDIO=null ",
// "timeout 10 ", "env -u NAME"). Stdin is empty. ARGS use the shell's
// quoting; on Windows only its single quotes are understood (they become
// the double quotes of a Windows command line), and the prefix's words are
// read as the shell would (settings, `env`, `timeout`) without a shell.
ToolRun RunQpz(const std::string& args, const std::string& dir, const std::string& prefix = "");

// Runs a shell command line and captures its stdout (cmd.exe on Windows,
// where the POSIX tools the tests use are missing).
ToolRun RunCommand(const std::string& command);

// Whether the shell finds a program of that name.
bool HaveCommand(const std::string& name);

int ThreadCount();      // threads of the test process
int OpenDescriptors();  // open file descriptors of the test process (-1 on Windows)
int ProcessId();
// Whether a process of that id runs (one that may not be signalled counts).
bool ProcessRunning(int id);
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
// Lets this process write no file past `bytes` (RLIMIT_FSIZE, which needs
// no privilege): a write there fails as on a full disk instead of raising
// SIGXFSZ. For a child process of a test; false when the limit was refused.
bool LimitFileSize(int64_t bytes);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// The folder where the engine makes its temporary folder and files from now
// on: TMPDIR on POSIX, TMP and TEMP (what GetTempPathA reads) on Windows.
void SetTempBase(const std::string& dir);
// Undoes SetTempBase: POSIX unsets TMPDIR; Windows puts TMP and TEMP back as
// the process found them.
void ClearTempBase();
// Where TempDir makes its folders: $TMPDIR, else /tmp (POSIX); the system's
// temporary path (Windows). No trailing separator.
std::string TempRoot();
// The system's shared temporary folder, ending in a separator: "/tmp/" on
// POSIX, the system's temporary path on Windows.
std::string SystemTempFolder();
// Where the Windows host's fixed locations ("c:\\", "c:\\memo.txt") are:
// the root of drive C on Windows, the user's private folder of /tmp/ on
// POSIX (/tmp/qpz32d5-UID/).
std::string FixedLocationFolder();
// The folder where the engine keeps its temporary files when `base` (ending
// in a separator) is its temporary base (SetTempBase): the user's private
// folder base + qpz32d5-UID/ on POSIX, base itself on Windows.
std::string EnginePrivateFolder(const std::string& base);
// The separator that ends the folders the platform layer names (and TempDir).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr bool kWindows = true;
#else
inline constexpr char kPathSeparator = '/';
inline constexpr bool kWindows = false;
#endif
// Paths (or texts that name them) as the tests write them: on Windows, where
// the tool and the song reader join paths with the system's '\\', with '/'
// instead; elsewhere as they are.
inline std::string ForwardSlashes(std::string text) {
  if constexpr (kPathSeparator == '\\') {
    for (char& c : text) c = c == '\\' ? '/' : c;
  }
  return text;
}

}  // namespace qpz::test
